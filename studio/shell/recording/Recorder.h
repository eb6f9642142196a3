// The recording of one sound from the sound card's input into a WAV file:
// the capture buffers, the device they travel through, the level they
// show, the silence abort and the finishing of the file. Main thread only;
// the device fills its buffers on its own thread and hands them back
// through TakeReturned.
#pragma once

#include "core/Exceptions.h"
#include "core/WavWriter.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::shell {

inline constexpr uint32_t kCaptureRate = 44100;
// 3,584 frames of 16-bit mono, about 81 ms.
inline constexpr uint32_t kCaptureBufferBytes = 7168;
inline constexpr size_t kCaptureBufferCount = 16;
// A recording whose peak is still below kSilentPeak after this many
// buffers ends with the next one.
inline constexpr uint32_t kSilentBuffers = 140;
inline constexpr uint32_t kSilentPeak = 10000;
// The level meter's count: the buffer's largest magnitude divided by this.
inline constexpr uint32_t kLevelStep = 3276;

inline constexpr std::string_view kCannotCreateInputTitle = "Cannot create input file!";
inline constexpr std::string_view kWriteDataText = "Unable to write data into file!";
inline constexpr std::string_view kAscendDataText = "Cannot Ascend out of the data chunk!";
inline constexpr std::string_view kResetDeviceText = "Cannot Reset Wave Device!";
inline constexpr std::string_view kSilenceAbortText = "Recording aborted due to too much silence!";
inline constexpr std::string_view kStartDeviceText = "WaveInAddBuffer Error";

// What is said after a take that lost input: the frames and their length.
std::string DroppedInputText(uint64_t frames);

struct CCaptureBuffer {
  std::array<uint8_t, kCaptureBufferBytes> data{};
  // Bytes of little-endian 16-bit PCM the device put in.
  uint32_t bytes = 0;
};

// The sound card's input, 16-bit mono at 44,100 frames per second. Buffers
// given with Queue are filled in turn and come back full through
// TakeReturned; Reset returns the one being filled with what it holds and
// every other one empty.
class CCaptureDevice {
 public:
  virtual ~CCaptureDevice() = default;
  // Opens the default input, not yet capturing, with no buffer queued.
  virtual bool Open() = 0;
  virtual void Queue(CCaptureBuffer* buffer) = 0;
  virtual bool Start() = 0;
  virtual bool Reset() = 0;
  virtual void Close() = 0;
  // The oldest buffer that came back, or null.
  virtual CCaptureBuffer* TakeReturned() = 0;
  // Buffers queued and not yet come back.
  virtual size_t Outstanding() const = 0;
  // Frames of input lost since Open because every buffer was waiting to
  // be taken back.
  virtual uint64_t DroppedFrames() const { return 0; }
};

class CRecorder {
 public:
  explicit CRecorder(CCaptureDevice& device);
  ~CRecorder();
  CRecorder(const CRecorder&) = delete;
  CRecorder& operator=(const CRecorder&) = delete;

  // The capture buffers, made once per stay in the studio and freed when
  // it is left (closing the device first). SetUp also forgets the
  // recording an earlier stay finished.
  void SetUp();
  void TearDown();
  bool IsSetUp() const { return !buffers.empty(); }

  // Opens the device and the file at path and starts capturing. A device
  // that does not open ends it quietly; a file that cannot be made shows
  // its message. Returns whether recording started.
  bool Record(const std::string& path);
  // Stops capturing and closes the device; the buffers that come back are
  // written and the file finished (and trimmed) before it returns.
  void Stop();
  // Takes the buffers that came back: while recording each is written and
  // queued again; afterwards they are written until the last is back,
  // then the file is finished and, unless the silence abort ended it,
  // trimmed.
  void Poll();

  // Trim settings: target RMS level and silence threshold on −1 … 1.
  double targetLevel = 0.0;
  double silenceThreshold = 0.0;
  // The level of each written buffer, 0 … 10.
  std::function<void(int)> showLevel;
  // The silence abort ended the recording (the panel's buttons go up).
  std::function<void()> recordingEnded;

  bool DeviceOpen() const { return deviceOpen; }
  bool Recording() const { return recording; }
  bool Finished() const { return finished; }
  bool WriteFailed() const { return writeFailed; }
  bool SilenceAbort() const { return silenceAbort; }
  uint32_t Peak() const { return peak; }
  uint32_t BuffersWritten() const { return written; }
  // Frames of input the device lost during the last take.
  uint64_t DroppedFrames() const { return dropped; }
  const std::string& Path() const { return path; }

 private:
  // text, with the want of room that made the last write fail.
  std::string WriteFailedText(std::string_view text) const;
  core::CFileException::Cause writeFailure = core::CFileException::generic;
  bool Write(CCaptureBuffer& buffer);
  void FinishFile();
  void CloseDevice();

  CCaptureDevice& device;
  std::vector<CCaptureBuffer> buffers;
  std::unique_ptr<core::CWavWriter> writer;
  std::string path;
  bool deviceOpen = false;
  bool recording = false;
  bool finished = false;
  bool writeFailed = false;
  bool silenceAbort = false;
  bool abortPending = false;
  uint32_t peak = 0;
  uint32_t written = 0;
  uint64_t dropped = 0;
};

}  // namespace tavrin::shell
