// The exit statuses of bootlume-encode: what the program tells the pipeline
// that runs it.
#pragma once

namespace bootlume::encoder {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;     // cannot open the picture, cannot create the output, out of memory
inline constexpr int kExitDoesNotFit = 2;  // no stream of the picture fits the budget
inline constexpr int kExitNoDecoder = -2;  // a picture decoding library cannot start (254)
inline constexpr int kExitUsage = -1;      // usage text shown (255)

}  // namespace bootlume::encoder
