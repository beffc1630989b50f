# Sourced by ./test and scripts/soak-tests.sh before CTest starts. Tests own their environment:
# no display and no MODSHELF_* setting of the caller reaches them (a test that needs one sets it
# itself; the windowed ones run under a virtual X server of their own).
# TEST_PASS_ENV names the ones a script passes on on purpose (scripts/reliability.sh's trial settings).
for name in $(env | sed -n 's/^\(MODSHELF_[A-Za-z0-9_]*\)=.*/\1/p'); do
    case " ${TEST_PASS_ENV:-} " in
        *" $name "*) ;;
        *) unset "$name" ;;
    esac
done
unset DISPLAY WAYLAND_DISPLAY
export MESA_SHADER_CACHE_DISABLE=true
