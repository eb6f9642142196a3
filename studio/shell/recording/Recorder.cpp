/*
 * Carries a take from the capture device into a WAV file and finishes that file. Record opens both
 * and queues the buffers; Poll then passes each returned buffer through Write and back to the
 * device, so nothing reaches the file unless Poll keeps being called. Once capturing has ended and
 * the last buffer is back, Poll closes the device and has FinishFile close and trim the file. A
 * writer that is not null means a take still to be finished, and the flags tell how it ended.
 * SetUp must come before Record, which refuses to start without buffers.
 */
#include "shell/recording/Recorder.h"

#include "core/Exceptions.h"
#include "core/WriteFailure.h"
#include "platform/HostUi.h"
#include "shell/recording/RecordingTrim.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tavrin::shell {

// The length is frames divided by the capture rate: 22,050 lost frames read as 0.50 seconds.
std::string DroppedInputText(uint64_t frames) {
  char text[200];
  std::snprintf(text, sizeof text,
                "The recording lost %llu frames of input (%.2f seconds): they came while the "
                "program was too busy to take them.",
                static_cast<unsigned long long>(frames), static_cast<double>(frames) / kCaptureRate);
  return text;
}

CRecorder::CRecorder(CCaptureDevice& captureDevice) : device(captureDevice) {}

CRecorder::~CRecorder() { TearDown(); }

void CRecorder::SetUp() {
  // The device holds pointers into this vector, so it is sized once and keeps that size until
  // TearDown.
  if (buffers.empty()) buffers.resize(kCaptureBufferCount);
  if (recording) return;
  // A stay begins with no recording of its own: what an earlier stay left
  // is neither played nor saved.
  finished = false;
  writeFailed = false;
  silenceAbort = false;
  abortPending = false;
  peak = 0;
  written = 0;
  dropped = 0;
}

void CRecorder::TearDown() {
  if (recording) Stop();
  CloseDevice();
  // Whatever the device still returns is dropped with its file.
  while (device.TakeReturned() != nullptr) {
  }
  writer.reset();
  buffers.clear();
  buffers.shrink_to_fit();
}

// The count of lost frames is taken before the device closes. A second call returns at once and so
// leaves the stored count alone.
void CRecorder::CloseDevice() {
  if (!deviceOpen) return;
  dropped = device.DroppedFrames();
  device.Close();
  deviceOpen = false;
}

bool CRecorder::Record(const std::string& recordingPath) {
  if (recording || buffers.empty()) return false;
  // The last recording's buffers are all back before a new one starts.
  Poll();
  CloseDevice();
  if (!device.Open()) return false;
  deviceOpen = true;
  path = recordingPath;
  try {
    writer = std::make_unique<core::CWavWriter>(path, core::CWavWriter::kRecordingChannels);
  } catch (const std::exception&) {
    writer.reset();
    CloseDevice();
    platform::Host().ShowMessage(path, kCannotCreateInputTitle);
    return false;
  }
  // Queued only after the file could be made, so the failure above has no buffers to take back.
  for (CCaptureBuffer& buffer : buffers) {
    buffer.bytes = 0;
    device.Queue(&buffer);
  }
  if (!device.Start()) {
    // Reset gives back the buffers queued above. They are drained here so that none turns up in a
    // later take.
    device.Reset();
    CloseDevice();
    while (device.TakeReturned() != nullptr) {
    }
    writer.reset();
    platform::Host().ShowMessage(kStartDeviceText);
    return false;
  }
  writeFailed = false;
  peak = 0;
  silenceAbort = false;
  abortPending = false;
  written = 0;
  dropped = 0;
  recording = true;
  return true;
}

bool CRecorder::Write(CCaptureBuffer& buffer) {
  // Never more than the array holds, and an odd last byte is cut off because a sample takes two:
  // 4,097 bytes become 4,096.
  const uint32_t bytes = std::min(buffer.bytes, kCaptureBufferBytes) & ~1u;
  buffer.bytes = 0;
  if (writer == nullptr) return false;
  try {
    if (bytes > 0) writer->WriteBlock(buffer.data.data(), bytes);
  } catch (const core::CFileException& failure) {
    writeFailure = failure.cause;
    return false;
  } catch (const std::exception&) {
    writeFailure = core::CFileException::generic;
    return false;
  }
  uint32_t largest = 0;
  for (uint32_t i = 0; i < bytes; i += 2) {
    // The high byte comes second: bytes 0x00 0x80 give -32768. Its magnitude, 32768, is taken as
    // an int and so does not overflow.
    const auto sample = static_cast<int16_t>(buffer.data[i] | (buffer.data[i + 1] << 8));
    largest = std::max<uint32_t>(largest, static_cast<uint32_t>(std::abs(sample)));
  }
  peak = std::max(peak, largest);
  // Full scale shows as 32768 / 3276 = 10, half scale as 16384 / 3276 = 5.
  if (showLevel) showLevel(static_cast<int>(largest / kLevelStep));
  ++written;
  return true;
}

std::string CRecorder::WriteFailedText(std::string_view text) const {
  // A want of room is said as the saves say it.
  if (!core::IsWantOfRoom(writeFailure)) return std::string(text);
  return std::string(text) + "\n" + std::string(core::WriteFailureText(writeFailure));
}

void CRecorder::Poll() {
  while (CCaptureBuffer* buffer = device.TakeReturned()) {
    if (recording) {
      if (!Write(*buffer)) {
        // The buffers Reset gives back find writeFailed set and no writer, so the rest of the loop
        // drops them unwritten and the message is shown once.
        recording = false;
        writeFailed = true;
        device.Reset();
        writer.reset();
        platform::Host().ShowMessage(WriteFailedText(kWriteDataText));
        continue;
      }
      // Set by an earlier buffer; this one is already written and is not queued again. What Reset
      // returns goes through the branch below, into the file.
      if (silenceAbort) {
        if (!device.Reset()) {
          FinishFile();
          platform::Host().ShowMessage(kResetDeviceText);
        }
        recording = false;
        finished = true;
        abortPending = true;
        continue;
      }
      device.Queue(buffer);
      // At the 141st buffer, 141 × 3,584 = 505,344 frames or about 11.5 seconds, a peak still
      // under the limit marks the take. The next buffer ends it.
      if (written > kSilentBuffers && peak < kSilentPeak) silenceAbort = true;
    } else if (!writeFailed && writer != nullptr) {
      if (!Write(*buffer)) {
        writeFailed = true;
        writer.reset();
        platform::Host().ShowMessage(WriteFailedText(kWriteDataText));
      }
    }
  }
  if (recording || device.Outstanding() > 0) return;
  CloseDevice();
  // A take still to be finished: its file is kept.
  const bool kept = writer != nullptr;
  FinishFile();
  if (abortPending) {
    // Cleared before the callback and the message, so a Poll made from either does not announce
    // the abort twice.
    abortPending = false;
    if (recordingEnded) recordingEnded();
    platform::Host().ShowMessage(kSilenceAbortText);
  }
  // A take that lost input says so once, after its own messages.
  if (kept && dropped > 0) platform::Host().ShowMessage(DroppedInputText(dropped));
}

void CRecorder::Stop() {
  if (deviceOpen && recording) {
    if (!device.Reset()) {
      FinishFile();
      platform::Host().ShowMessage(kResetDeviceText);
    }
    // With this off, Poll writes the returned buffers without queueing them again.
    recording = false;
    finished = true;
  }
  CloseDevice();
  Poll();
}

void CRecorder::FinishFile() {
  if (writer == nullptr) return;
  try {
    writer->Close();
  } catch (const core::CFileException& failure) {
    writer.reset();
    writeFailure = failure.cause;
    platform::Host().ShowMessage(WriteFailedText(kAscendDataText));
    return;
  } catch (const std::exception&) {
    writer.reset();
    platform::Host().ShowMessage(kAscendDataText);
    return;
  }
  // The writer lets go of the file before the trim reads it and renames a new one over it.
  writer.reset();
  // A take ended for silence stays as it was recorded.
  if (!silenceAbort) {
    platform::CWaitCursor wait;
    TrimRecording(path, targetLevel, silenceThreshold);
  }
}

}  // namespace tavrin::shell
