/*
 * libmixer: the real-time sample mixer of Tavrin Studio.
 *
 * One process-wide engine with up to 32 voices mixes 16-bit mono samples
 * into 16-bit stereo PCM at 44,100 or 22,050 Hz, one block at a time: 64
 * stereo frames (256 bytes) at 44,100 Hz, 32 frames (128 bytes) at 22,050 Hz.
 * Blocks go to a caller's buffer (MixerSynthesizeBlock) or straight into the
 * sound device's looping buffer (MixerFillDS).
 *
 * Threads: none of these calls takes a lock. The caller makes sure no two
 * threads are inside the library at once. No call but MixerWaitDevice
 * blocks, none reports to the user, and no call but MixerOpen and
 * MixerOpenDS allocates.
 *
 * Errors: every call sets the last error code, read with MixerError. Codes
 * above 256 are failures.
 *
 * Units:
 *  - level: signed 16-bit, 1/2048 of a doubling of amplitude; 0 is full
 *    scale, -2048 half amplitude, -32768 or less silence.
 *  - envelope rate: unsigned 16-bit, 1/65536 of a doubling per envelope tick
 *    (a quarter block: 16 frames at 44,100 Hz, 8 at 22,050 Hz).
 *  - pitch: unsigned 16.16 fixed point, source samples per 1/44100 second,
 *    the same at both output rates (0x10000 plays 44,100 Hz data at pitch).
 *  - positions: 16-bit samples from the start of the sample's data.
 */
#ifndef MIXER_MIXER_H
#define MIXER_MIXER_H

#include <stdint.h>

#if defined(_WIN32)
#define MIXER_API __declspec(dllexport)
#else
#define MIXER_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes read with MixerError. */
enum {
  MIXER_OK = 0,
  MIXER_NO_MATCH = 1,          /* no voice matched the handle and owner tag */
  MIXER_NO_MMX = 2,            /* the processor has no MMX */
  MIXER_ALREADY_OPEN = 257,    /* the engine is already open */
  MIXER_NOT_OPEN = 258,        /* the engine is not open */
  MIXER_BAD_RATE = 259,        /* the rate is neither 44100 nor 22050 */
  MIXER_BAD_VOICES = 260,      /* the voice count is not 1 to 32 */
  MIXER_NO_MEMORY = 261,       /* out of memory */
  MIXER_ODD_ADDRESS = 262,     /* 16-bit data at an odd address */
  MIXER_DS_OPEN = 263,         /* the sound-card stream is already open */
  MIXER_DS_NOT_OPEN = 264,     /* the sound-card stream is not open */
  MIXER_DS_FAILED = 265,       /* the sound card could not be opened or set up */
  MIXER_DS_LOCK_FAILED = 266,  /* locking the sound card's buffer failed */
  MIXER_DS_UNLOCK_FAILED = 267 /* unlocking the sound card's buffer failed */
};

/* Loop modes of MixerSampleDesc.loopMode. */
enum {
  MIXER_ONE_SHOT = 0,    /* plays once up to end */
  MIXER_LOOP_EXIT = 1,   /* loops; a stopped voice leaves its loop for end */
  MIXER_LOOP_HOLD = 2    /* any other non-zero value: loops until released */
};

/* Describes a sample to play. The caller owns it for the duration of
 * MixerPlaySample only; the data it points to must stay in place, readable
 * up to 16 x step + 1 samples past end and past loopEnd, while the voice
 * plays, because ends are noticed once per envelope tick. */
typedef struct MixerSampleDesc {
  const void* data;       /* mono signed 16-bit little-endian PCM */
  uint32_t format;        /* 1: 16-bit samples (data must be even) */
  uint16_t loopMode;      /* MIXER_ONE_SHOT, or looping between loop points */
  uint32_t start;         /* offset where playback begins */
  uint32_t loopStart;     /* offset */
  uint32_t loopEnd;       /* offset */
  uint32_t end;           /* offset where a one-shot voice ends */
  uint32_t pitch;         /* 16.16 source samples per 1/44100 s */
  int16_t gain;           /* level */
  int16_t pan;            /* level; < 0 attenuates left, > 0 right */
  int16_t envStartLevel;  /* level */
  uint16_t attackRate;    /* envelope rate */
  int16_t attackLevel;    /* level */
  uint16_t decayRate;     /* envelope rate */
  int16_t sustainLevel;   /* level */
  uint16_t releaseRate;   /* envelope rate */
  int16_t releaseLevel;   /* level */
} MixerSampleDesc;

/* Opens the engine with 1 to 32 voices at 44100 or 22050 Hz. The outcome
 * is in MixerError: 0, or 257, 259, 260, 261. */
MIXER_API void MixerOpen(uint8_t voices, uint32_t rate);

/* Closes the sound-card stream and the engine; voices end at once. */
MIXER_API void MixerClose(void);

/* The last error code. */
MIXER_API uint32_t MixerError(void);

/* Starts a voice; steals the oldest when none is free. Returns its handle,
 * never 0 on success (handles run 2, 3, ... 65535, 1, 2, ...), or 0 with
 * error 258 or 262. An owner tag of 0 leaves the voice free at once. The
 * voice is in group 0. */
MIXER_API uint16_t MixerPlaySample(const MixerSampleDesc* desc, uint16_t owner);

/* The most groups MixerSynthesizeGroups renders apart. */
#define MIXER_MAX_GROUPS 32

/* MixerPlaySample for a voice of a group (any number; the caller's, such
 * as the part of the mix the voice plays for), which MixerSynthesizeGroups
 * renders apart. Groups change nothing else: every voice sounds in the mix
 * as any other. */
MIXER_API uint16_t MixerPlaySampleInGroup(const MixerSampleDesc* desc, uint16_t owner,
                                          uint8_t group);

/* The following four act on every voice that matches: its owner tag is not
 * 0, owner is 0 or equals it, and handle is 0 or equals its serial. Error 1
 * when none matched. */

/* Releases matching voices from their current envelope level. A voice with
 * loop mode 1 also leaves its loop and plays on towards end. */
MIXER_API void MixerStopSample(uint16_t handle, uint16_t owner);

/* Sets the pitch of matching voices from the next block. */
MIXER_API void MixerUpdateSamplePitch(uint16_t handle, uint16_t owner, uint32_t pitch);

/* Sets the gain (level) of matching voices; it ramps in over the next tick. */
MIXER_API void MixerUpdateGainExt(uint16_t handle, uint16_t owner, int16_t gain);

/* Sets the pan (level) of matching voices; it ramps in over the next tick. */
MIXER_API void MixerUpdatePanExt(uint16_t handle, uint16_t owner, int16_t pan);

/* Number of voices in use. */
MIXER_API uint32_t MixerActiveVoices(void);

/* Selects the interpolating path when the processor reports MMX (error 2
 * and no change otherwise); MixerDisableMMX selects the plain path. */
MIXER_API void MixerEnableMMX(void);
MIXER_API void MixerDisableMMX(void);

/* Peak of the unclipped mix over recent blocks, in 16-bit sample units; it
 * rises at once and falls by 1/64 a block. May exceed 32767 when the mix
 * clips. */
MIXER_API uint32_t MixerLeftPeak(void);
MIXER_API uint32_t MixerRightPeak(void);

/* Renders one block (256 bytes at 44100 Hz, 128 at 22050 Hz) of
 * interleaved stereo 16-bit samples into out. */
MIXER_API void MixerSynthesizeBlock(void* out);

/* Renders one block as MixerSynthesizeBlock does, the same bytes into mix
 * and the same peaks, and besides it the block of each group g below
 * groupCount (at most MIXER_MAX_GROUPS) alone into groups + g x the block
 * size: the sum of that group's voices, saturated on its own. The mix is
 * the sum of every voice before saturation, so where neither the mix nor
 * a group saturates, the groups' blocks add up to the mix exactly. Voices
 * of a group at or above groupCount sound in the mix only. groupsSounding,
 * when not NULL, gets bit g set for each group below groupCount with a
 * voice in use in this block. */
MIXER_API void MixerSynthesizeGroups(void* mix, void* groups, uint32_t groupCount,
                                     uint32_t* groupsSounding);

/* Opens the sound device as a looping buffer and starts it playing. The
 * window is an opaque pointer kept for the platform layer; it may be NULL.
 * Returns 0 on success, else the device's result, with error 258, 263 or
 * 265. Set MIXER_AUDIO=null in the environment to play into a device that
 * only keeps time. */
MIXER_API int32_t MixerOpenDS(void* window);

/* Stops and releases the sound device. Returns 0; the error code is kept. */
MIXER_API int32_t MixerCloseDS(void);

/* Renders whole blocks into the sound device's buffer until queuedBlocks
 * blocks (at most half the buffer) lie ahead of its play position, at most
 * maxBlocks in this call. Returns the number of blocks written. */
MIXER_API uint32_t MixerFillDS(uint32_t maxBlocks, uint32_t queuedBlocks);

/* Percentage of the rendered sound's duration that the last fill which
 * wrote a block took to render. */
MIXER_API uint32_t MixerCPUUsage(void);

/* Diagnostics beyond the engine's own interface: the fills since the sound
 * device opened that came late, finding the write position already behind
 * the play position (a gap was heard) or leaving the lead short of the
 * queued blocks asked for (the fill was capped at maxBlocks). When behind
 * is not NULL it receives the first kind alone. */
MIXER_API uint32_t MixerLateFills(uint32_t* behind);

/* Microseconds of play until a fill keeping queuedBlocks queued finds a
 * whole block to write, rounded up; 0 when it would write one now, when
 * the write position is behind the play position, before the stream's
 * first block and when no stream is open. A loop that feeds the device
 * sleeps this long (or less) between its fills. */
MIXER_API uint32_t MixerFillDue(uint32_t queuedBlocks);

/* Frames the sound device takes out of its buffer at a time (the chunk of
 * one audio callback), 0 for a device whose play position moves on
 * continuously or when no stream is open. */
MIXER_API uint32_t MixerChunkFrames(void);

/* The feeding loop's wait: blocks until the sound device next takes a
 * chunk out of its buffer (SDL's callback signals it) or maxMicroseconds
 * have passed, whichever comes first; a device that keeps time by a clock
 * (the null device) and a closed stream wait the whole time. Returns the
 * microseconds from what ended the wait (the device's take or the
 * deadline) to the return: how late the calling thread woke. */
MIXER_API uint32_t MixerWaitDevice(uint32_t maxMicroseconds);

#ifdef __cplusplus
}
#endif

#endif /* MIXER_MIXER_H */
