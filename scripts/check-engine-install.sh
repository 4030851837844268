#!/usr/bin/env bash
# Installs a build tree into a temporary prefix and uses the engine from there as somebody else's
# demo would: every public header compiles (through manta.pc) and includes nothing of tests/ or
# tools/, a program links through manta.pc, and examples/hello configures with find_package(Manta),
# builds as a project of its own and runs headless for a few frames.
#   check-engine-install.sh BUILD_DIR SOURCE_DIR CXX_COMPILER
set -euo pipefail
build="$1" source="$2" cxx="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() { echo "check-engine-install: $*" >&2; exit 1; }

# As cmake --install does, but refusing any file whose destination lies outside the prefix.
cmake -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_ERROR_ON_ABSOLUTE_INSTALL_DESTINATION=ON \
      -P "$build/cmake_install.cmake" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "the install failed"; }
for f in lib/libmanta.a lib/cmake/Manta/MantaConfig.cmake lib/cmake/Manta/MantaConfigVersion.cmake \
         lib/pkgconfig/manta.pc include/manta/display/Screen.h include/manta/files/FileManager.h \
         share/manta/examples/hello/hello.it share/manta/examples/hello/sunset.tga \
         share/manta/examples/hello/ball.tga share/manta/examples/hello/fade.mcv; do
  [ -e "$prefix/$f" ] || [ -e "$prefix/${f/lib\//lib64/}" ] || fail "$f was not installed"
done
if grep -rEn '#include *"(tests|tools)/' "$prefix/include"; then fail "an installed header includes tests/ or tools/"; fi

# Every installed header compiles on its own, finding what it includes among the installed ones.
pcdir="$(dirname "$(find "$prefix" -name manta.pc | head -n 1)")"
export PKG_CONFIG_PATH="$pcdir${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
cflags="$(pkg-config --cflags manta)" || fail "manta.pc does not resolve"
export cxx cflags
(cd "$prefix/include/manta" && find . -name '*.h' | sed 's|^\./||' | sort) >"$work/headers.txt"
xargs -P 4 -I{} sh -c 'echo "#include \"{}\"" | "$cxx" -std=c++20 -fsyntax-only $cflags -x c++ - || { echo "{} does not compile on its own" >&2; exit 255; }' \
  <"$work/headers.txt" || fail "an installed header does not compile on its own"
sed 's|.*|#include "&"|' "$work/headers.txt" >"$work/all.cpp"
cat >>"$work/all.cpp" <<'CPP'
int main() {
    Manta::initTables();
    Manta::ColorFormat format(Manta::Argb8888);
    return format.bytesPerPixel == 4 ? 0 : 1;
}
CPP
# shellcheck disable=SC2046
"$cxx" -std=c++20 -o "$work/all" "$work/all.cpp" $(pkg-config --cflags --libs manta) \
  || fail "the installed headers do not compile together, or manta.pc does not link"
"$work/all" || fail "a program linked through manta.pc does not run"

# The example, as a project of its own against the installation only.
cmake -S "$source/examples/hello" -B "$work/hello" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_COMPILER="$cxx" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "examples/hello does not configure"; }
cmake --build "$work/hello" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "examples/hello does not build"; }
cd /
"$work/hello/hello" --headless --frames 20 --shot "$work/shot.png" >"$work/run.txt" \
  || { cat "$work/run.txt"; fail "examples/hello failed"; }
grep -q '^hello: 20 frames' "$work/run.txt" || { cat "$work/run.txt"; fail "examples/hello did not run its frames"; }
# A blank or single-colour frame compresses to a few hundred bytes; the drawn one does not.
[ "$(stat -c %s "$work/shot.png")" -gt 10000 ] || fail "examples/hello drew nothing"
cat "$work/run.txt"
