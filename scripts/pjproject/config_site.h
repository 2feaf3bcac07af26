/* Build settings of pjproject for ZUNTA Teb. The application is compiled
 * against the same file (it is installed with the headers), since some of
 * these values change the layout of public structures. */
#pragma once

#define PJ_HAS_IPV6                         1
#define PJ_MAXPATH                          520
/* Room for the sockets of calls that a flood of INVITEs leaves waiting to be
 * freed (the default 64 runs out at about 25 refused calls a second). */
#define PJ_IOQUEUE_MAX_HANDLES              512

#define PJMEDIA_HAS_VIDEO                   1
#define PJMEDIA_HAS_VPX_CODEC_VP9           1
#define PJMEDIA_AUDIO_DEV_HAS_NULL_AUDIO    1

#define PJMEDIA_HAS_SRTP                    1
#define PJMEDIA_SRTP_HAS_DTLS               1
#define PJMEDIA_SRTP_HAS_AES_GCM_256        1
#define PJMEDIA_SRTP_HAS_AES_GCM_128        1

#define PJSIP_HAS_TLS_TRANSPORT             1

#define PJSUA_MAX_CALLS                     32
#define PJSUA_MAX_ACC                       32
#define PJSUA_MAX_PLAYERS                   64
#define PJSUA_MAX_RECORDERS                 64
#define PJSUA_MAX_BUDDIES                   1000
