// What the processor offers the renderer, read once with cpuid on x86.
#pragma once

namespace mixer {

// Feature bit 23 of identification function 1; false off x86.
bool ProcessorHasMmx();
bool ProcessorHasSse2();
bool ProcessorHasAvx2();
// AVX-512 Foundation and Byte/Word instructions, with the OS saving the
// wide registers.
bool ProcessorHasAvx512();

}  // namespace mixer
