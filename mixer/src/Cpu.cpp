/*
 * Asks the processor through CPUID, on first use, which vector instruction sets it has and answers
 * later queries from that cached result; on other architectures each answer is false.
 */
#include "Cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace mixer {

#if defined(__x86_64__) || defined(__i386__)

namespace {

struct CpuFeatures {
  bool mmx = false;
  bool sse2 = false;
  bool avx2 = false;
  bool avx512 = false;
};

// Call only once the OSXSAVE bit is known to be set; without it xgetbv raises an invalid-opcode
// fault.
unsigned long long ReadXcr0() {
  unsigned int eax = 0, edx = 0;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (static_cast<unsigned long long>(edx) << 32) | eax;
}

CpuFeatures Detect() {
  CpuFeatures features;
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return features;
  features.mmx = (edx >> 23) & 1;
  features.sse2 = (edx >> 26) & 1;
  const bool osSaves = (ecx >> 27) & 1;  // OSXSAVE
  if (!osSaves) return features;
  const unsigned long long xcr0 = ReadXcr0();
  // The system must save the wide registers too: an XCR0 of 0x7 passes the ymm test but fails zmm,
  // which also needs bits 5 to 7.
  const bool ymm = (xcr0 & 0x6) == 0x6;
  const bool zmm = (xcr0 & 0xE6) == 0xE6;
  // Without leaf 7, the MMX and SSE2 answers already found still stand.
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return features;
  features.avx2 = ymm && ((ebx >> 5) & 1);
  features.avx512 = zmm && ((ebx >> 16) & 1) && ((ebx >> 30) & 1);  // F and BW
  return features;
}

const CpuFeatures& Features() {
  static const CpuFeatures features = Detect();
  return features;
}

}  // namespace

bool ProcessorHasMmx() { return Features().mmx; }
bool ProcessorHasSse2() { return Features().sse2; }
bool ProcessorHasAvx2() { return Features().avx2; }
bool ProcessorHasAvx512() { return Features().avx512; }

#else

bool ProcessorHasMmx() { return false; }
bool ProcessorHasSse2() { return false; }
bool ProcessorHasAvx2() { return false; }
bool ProcessorHasAvx512() { return false; }

#endif

}  // namespace mixer
