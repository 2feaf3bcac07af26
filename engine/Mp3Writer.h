#pragma once

#include <pjsua-lib/pjsua.h>

#include <QByteArray>

// A media port that encodes what it is given into an MP3 file (variable bit
// rate, quality 2) with libmp3lame, loaded at run time when the first writer
// is made and unloaded when the last one closes. 16 bits per sample.
//
// The port lives in its own pool (*pool). Until the port joins the bridge,
// pjmedia_port_destroy finishes the file and releases the pool; once it has
// joined, hand the pool to it with ReleasePoolWithPort.
pj_status_t CreateMp3WriterPort(const char *fileName, unsigned clockRate, unsigned channelCount,
                                unsigned samplesPerFrame, unsigned bitsPerSample, pjmedia_port **port,
                                pj_pool_t **pool);

// Which library the writer loads ("libmp3lame.so.0"); for tests only.
void SetMp3EncoderLibrary(const QByteArray &fileName);
