// The MPEG syntax the encoder writes (mpeg/), by its short names.
#pragma once

#include "mpeg/BitWriter.h"
#include "mpeg/CodingTables.h"
#include "mpeg/Dequantisation.h"
#include "mpeg/PictureHeaders.h"

namespace bootlume::encoder {

using mpeg::AcTable;
using mpeg::BitWriter;
using mpeg::DcMultiplier;
using mpeg::DcSize;
using mpeg::IntraAcTable;
using mpeg::kAlternateScan;
using mpeg::kDcSizeChroma;
using mpeg::kDcSizeLuma;
using mpeg::kDefaultIntraMatrix;
using mpeg::kEscapeLength;
using mpeg::kMaxEscapeLevel;
using mpeg::kMaxTableLevel;
using mpeg::kMaxTableRun;
using mpeg::kSliceHeaderBits;
using mpeg::kZigzag;
using mpeg::QuantiserScale;
using mpeg::ScanLevels;
using mpeg::ScanOrder;
using mpeg::Vlc;

}  // namespace bootlume::encoder
