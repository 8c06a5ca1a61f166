// Opening connections to the X server from more than one thread.
//
// The program opens X connections on three threads: the window's (SDL's video start), the
// display profile reader's and the screen colour picker's capture. Every opening asks
// libXau for the name of the authority file, and libXau keeps that name in a buffer it
// allocates on its first use and frees at exit, without a lock: two first openings at once
// both allocate and one buffer is lost (and the two write one static). Each opener holds
// this lock while it opens its connection; using and closing a connection need no lock.
#pragma once

#include <mutex>

namespace brevanto::gpu {

std::mutex& x_connection_opening();

}  // namespace brevanto::gpu
