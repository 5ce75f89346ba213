# Linux i386 (ILP32) with Debian's clang 14, whose runtimes include the i386
# libFuzzer, ASan and UBSan (package libclang-rt-14-dev).
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-i386.cmake)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
