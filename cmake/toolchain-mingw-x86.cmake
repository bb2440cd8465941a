# 32-bit Windows programs with mingw-w64 (Debian: g++-mingw-w64-i686-posix). Its test
# programs run under Wine's 32-bit loader (wine32:i386) in a 64-bit prefix, as a 32-bit
# program runs on 64-bit Windows.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KYR_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
set(KYR_WINE_CAN_RUN ON)
set(KYR_WINE_LOADER wine)
