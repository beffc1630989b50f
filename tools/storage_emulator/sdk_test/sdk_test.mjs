// Runs the storage service's official JavaScript SDK against the emulator: a token refresh
// through DropboxAuth, then downloads through Dropbox#filesDownload, all through the SDK's
// own request code. The SDK always builds https URLs for the real hosts, so a custom fetch
// maps those two hosts onto the emulator and refuses every other.
//
// usage: node sdk_test.mjs --url http://127.0.0.1:PORT --app-key K --app-secret S
//            --refresh-token T --path /storage/path --expect FILE
import { createHash } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import { parseArgs } from 'node:util';

const { values: args } = parseArgs({
  options: {
    url: { type: 'string' },
    'app-key': { type: 'string' },
    'app-secret': { type: 'string' },
    'refresh-token': { type: 'string' },
    path: { type: 'string' },
    expect: { type: 'string' },
  },
});
for (const name of ['url', 'app-key', 'app-secret', 'refresh-token', 'path', 'expect']) {
  if (!args[name]) fail(`--${name} is required`);
}

let sdk;
try {
  sdk = await import('dropbox');
} catch (error) {
  fail('the npm package "dropbox" is not installed in tools/storage_emulator/sdk_test/node_modules: '
    + 'run scripts/npm-deps.sh (./test does) to install it from the lock file');
}
const { Dropbox, DropboxAuth } = sdk.Dropbox ? sdk : sdk.default;

function fail(message) {
  console.error(`sdk test failed: ${message}`);
  process.exit(1);
}

function check(condition, message) {
  if (!condition) fail(message);
}

const emulator = new URL(args.url);
const hostsSeen = new Set();

async function emulatorFetch(url, options) {
  const target = new URL(url);
  if (target.protocol !== 'https:' || !['api.dropboxapi.com', 'content.dropboxapi.com'].includes(target.hostname)) {
    throw new Error(`refusing a request to ${target.origin}`);
  }
  hostsSeen.add(target.hostname);
  const response = await fetch(new URL(target.pathname + target.search, emulator), options);
  // The SDK reads download bodies in Node through node-fetch's buffer().
  response.buffer = async () => Buffer.from(await response.arrayBuffer());
  return response;
}

function contentHash(bytes) {
  const blockSize = 4 * 1024 * 1024;
  const digests = [];
  for (let offset = 0; offset < bytes.length; offset += blockSize) {
    digests.push(createHash('sha256').update(bytes.subarray(offset, offset + blockSize)).digest());
  }
  return createHash('sha256').update(Buffer.concat(digests)).digest('hex');
}

async function expectRejection(promise, status, what) {
  try {
    await promise;
  } catch (error) {
    check(error.status === status, `${what}: expected status ${status}, got ${error.status} (${error.message})`);
    return error;
  }
  fail(`${what}: expected a rejection`);
}

const expected = await readFile(args.expect);

// A wrong refresh token is refused with the service's OAuth error.
const badAuth = new DropboxAuth({
  clientId: args['app-key'], clientSecret: args['app-secret'], refreshToken: 'not-the-token', fetch: emulatorFetch,
});
const refused = await expectRejection(badAuth.refreshAccessToken(), 400, 'refresh with a wrong token');
check(refused.error && refused.error.error === 'invalid_grant', `wrong refresh token: ${JSON.stringify(refused.error)}`);

const auth = new DropboxAuth({
  clientId: args['app-key'], clientSecret: args['app-secret'], refreshToken: args['refresh-token'], fetch: emulatorFetch,
});
await auth.refreshAccessToken();
check(auth.getAccessToken(), 'no access token after refreshAccessToken()');
const lifetime = (auth.getAccessTokenExpiresAt().getTime() - Date.now()) / 1000;
check(lifetime > 300, `token lifetime ${lifetime} s would make the SDK refresh before every call`);

const dbx = new Dropbox({ auth });
const download = await dbx.filesDownload({ path: args.path });
const file = download.result;
check(Buffer.compare(file.fileBinary, expected) === 0,
  `downloaded ${file.fileBinary.length} bytes differ from the ${expected.length} expected`);
check(file.size === expected.length, `result size ${file.size}, expected ${expected.length}`);
check(file.content_hash === contentHash(expected), `content_hash ${file.content_hash} is not the service's hash`);
check(file.path_display.normalize() === args.path.normalize(), `path_display ${file.path_display}`);
for (const member of ['name', 'id', 'client_modified', 'server_modified', 'rev', 'path_lower']) {
  check(file[member], `result lacks ${member}`);
}

const missing = await expectRejection(dbx.filesDownload({ path: `${args.path}.missing` }), 409, 'missing file');
check(String(missing.error.error_summary).startsWith('path/not_found/'), `missing file: ${JSON.stringify(missing.error)}`);

check(hostsSeen.has('api.dropboxapi.com') && hostsSeen.has('content.dropboxapi.com'),
  `requests went to ${[...hostsSeen].join(', ')}`);
const stats = await (await fetch(new URL('/_emulator/stats', emulator))).json();
check(stats.tokens.issued === 1, `the SDK asked for ${stats.tokens.issued} tokens, expected 1`);

console.log(`sdk test passed: ${expected.length} bytes of ${JSON.stringify(args.path)} through DropboxAuth and Dropbox#filesDownload`);
