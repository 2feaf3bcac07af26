#pragma once

// libsrtp as Debian builds it does its ciphers through NSS, and opens an NSS
// context for every cipher it makes and closes it when the cipher goes. With
// no other context open, each of these is a whole NSS start and stop (its
// token module loaded and unloaded again): some fifteen of them in the
// library's SRTP self-tests at every engine start, and more for every secured
// call. One context kept open for the life of the process turns all of them
// into a reference count.
//
// Opens that context on a thread of its own and returns at once; later calls
// do nothing. Does nothing either when the SRTP library does not use NSS.
// Any thread.
void KeepSrtpCryptoOpen();
