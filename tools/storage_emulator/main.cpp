/*
 * Turns the command line into emulator settings, then serves until a termination signal arrives.
 * Signals are blocked before the emulator exists, and the port is bound before it is announced.
 * Exit status 2 means the options were rejected, 1 that setup or serving threw.
 */
#include "tools/storage_emulator/EmulatorOptions.h"
#include "tools/storage_emulator/StorageEmulator.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <pthread.h>
#include <thread>

using namespace tools::storage_emulator;

int main(int argc, char** argv) {
    EmulatorOptions options;
    try {
        options = EmulatorOptions::Parse(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "modshelf-storage: " << error.what() << "\n";
        return 2;
    }
    if (options.help) {
        std::cout << EmulatorOptions::HelpText();
        return 0;
    }

    try {
        StorageEmulator::Settings settings;
        settings.root = options.root;
        settings.appKey = options.appKey;
        settings.appSecret = options.appSecret;
        settings.refreshToken = options.refreshToken;
        settings.tokenLifetime = std::chrono::seconds(options.tokenTtlSeconds);
        settings.collectorLog = options.collectorLog;
        // A rule whose parsing throws ends in the outer catch, so it exits with 1, not 2.
        for (const auto& rule : options.faults) settings.faults.push_back(FaultRule::Parse(rule));

        // Signals are taken by one thread that stops the server, so every server thread
        // (started below, inheriting this mask) leaves them alone.
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        sigaddset(&signals, SIGHUP);
        // sigwait needs these signals blocked; otherwise their default action could end the
        // process before Stop is called.
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        // Writing to a connection the client has closed then fails with EPIPE instead of killing
        // the process.
        std::signal(SIGPIPE, SIG_IGN);

        StorageEmulator emulator(std::move(settings));
        int port = emulator.Bind(options.port);
        std::thread([&emulator, signals] {
            int received = 0;
            sigwait(&signals, &received);
            emulator.Stop();
        }).detach();

        std::printf("listening on http://127.0.0.1:%d\n", port);
        // Piped stdout is normally block-buffered, so a waiting parent process might not see the
        // line without this flush.
        std::fflush(stdout);
        emulator.Run();
    } catch (const std::exception& error) {
        std::cerr << "modshelf-storage: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
