/*
 * Builds the Chinese texts of the window's message boxes from the engine's and the file layer's
 * results. ChineseFileReason turns FileFailureReason's English words into Chinese through a fixed
 * table, and most other functions build on it or on the packed-part helpers.
 * ReplacementFailureReason reads FileFailureReason itself, so it has to be called right after the
 * failed operation and before any other file call. Each function only returns a string; none shows
 * a box.
 */
#include "ui/WindowMessages.h"

#include "platform/FileFailure.h"
#include "platform/Files.h"
#include "workarea/WorkArea.h"

namespace bootlume {
namespace {

// One reason in the file layer's words and the Chinese that replaces it. The English side must
// match FileFailureReason exactly, because lookup compares whole strings.
struct ReasonWords {
  std::string_view english, chinese;
};

// FileFailureReason's words on every host.
constexpr ReasonWords kFileReasons[] = {
    {"no such file or directory", "文件或文件夹不存在"},
    {"permission denied", "没有权限：文件或文件夹是只读的，或不允许你访问"},
    {"read-only file system", "磁盘是只读的"},
    {"is read-only", "文件是只读的"},
    {"no space left on device", "磁盘已满"},
    {"disk quota exceeded", "超出了磁盘配额"},
    {"file too large", "文件超出了系统允许的大小"},
    {"is a directory", "这是一个文件夹"},
    {"is empty", "文件是空的（0 字节）"},
    {"is not a regular file", "不是普通文件"},
    {"is in use by another program", "文件正被其他程序使用"},
    {"file name too long", "文件名太长"},
    {"is not a valid name", "文件名无效"},
    {"is 2 GiB or larger", "文件大于 2 GiB"},
    {"has other names (hard links) that would keep the old content", "文件还有别的名字（硬链接），它们会留着旧内容"},
    {"is a symbolic link to a missing file", "这是指向不存在的文件的链接"},
    {"names a folder, not a file", "这是一个文件夹，不是文件"},
    {"cannot keep a temporary file in its folder", "无法在文件夹中放临时文件"},
    {"changed while it was read", "文件在读入时被改动了"},
    {"changed since it was read", "文件在读入后被改动了"},
    {"was replaced or removed since it was read", "文件在读入后被替换或删除了"},
    {"is a pipe that nobody reads", "这是一个没有人读的管道"},
    {"is a block device", "这是一个块设备"},
    {"is a socket", "这是一个套接字"},
    {"input/output error", "读写出错"},
    {"cannot allocate memory", "内存不足"},
};

// The one reason that carries a number after it. ChineseFileReason and DropFailureMessage both
// test for this prefix.
constexpr std::string_view kLargerThan = "is larger than ";

// Uses the full-width curly quotes, so a name reads as "“name”" inside the Chinese sentence.
std::string Quoted(std::string_view name) { return "“" + std::string(name) + "”"; }

std::string ChinesePackedName(PackedKind kind) {
  switch (kind) {
    case PackedKind::kSquashFs:
      return "SquashFS 文件系统";
    case PackedKind::kJffs2:
      return "JFFS2 文件系统";
    case PackedKind::kUbi:
      return "UBI 映像";
    case PackedKind::kCramFs:
      return "CramFS 文件系统";
    case PackedKind::kGzip:
      return "gzip 压缩数据";
    case PackedKind::kXz:
      return "xz 压缩数据";
    case PackedKind::kLzma:
      return "LZMA 压缩数据";
    case PackedKind::kBzip2:
      return "bzip2 压缩数据";
    case PackedKind::kZlib:
      return "zlib 压缩数据";
  }
  // Reached only by a value outside the listed enumerators, which gets the generic "compressed
  // data".
  return "压缩数据";
}

// "偏移 0x1000 处的 SquashFS 文件系统（可用 unsquashfs 解包）", joined with "、".
std::string PackedPartNames(const std::vector<PackedPart>& parts) {
  std::string names;
  for (const PackedPart& part : parts) {
    // The Chinese enumeration comma goes between names, never before the first one.
    if (!names.empty()) names += "、";
    names += "偏移 " + HexOffset(part.offset) + " 处的" + ChinesePackedName(part.kind) + "（可用 " +
             UnpackingTool(part.kind) + " 解包）";
  }
  return names;
}

// "压缩的", or for a file system, whose files may be stored in blocks of its own.
std::string ChineseCompressed(const std::vector<PackedPart>& parts) {
  for (const PackedPart& part : parts) {
    // A single file-system part is enough to choose the longer wording, whatever else the list
    // holds.
    if (IsFileSystem(part.kind)) return "其中的图片是压缩的或分块存放的";
  }
  return "其中的图片是压缩的";
}

// "头部 CRC 正确，数据 CRC 错误" for the image as it was.
std::string ChineseChecksums(const UBootImage& image) {
  const std::string header = image.headerCrcRight ? "头部 CRC 正确" : "头部 CRC 错误";
  // A truncated image has no data CRC to judge, so truncation is reported instead of a CRC result.
  if (!image.dataComplete) return header + "，数据被文件结尾截断";
  return header + (image.dataCrcRight ? "，数据 CRC 正确" : "，数据 CRC 错误");
}

}  // namespace

// The table is searched first for an exact match. Then the size reason is tried, then a fallback,
// so each English reason gives exactly one Chinese text.
std::string ChineseFileReason(std::string_view reason) {
  for (const ReasonWords& words : kFileReasons) {
    if (reason == words.english) return std::string(words.chinese);
  }
  if (reason.starts_with(kLargerThan)) {
    std::string size(reason.substr(kLargerThan.size()));
    // For example, "is larger than 300 bytes" leaves "300 bytes"; the 6 characters of " bytes" are
    // dropped and "300 字节" remains, giving "文件大于 300 字节".
    if (size.ends_with(" bytes")) size = size.substr(0, size.size() - 6) + " 字节";
    return "文件大于 " + size;
  }
  // Anything else in the system's own words.
  return reason.empty() ? std::string("原因不明") : "系统错误：" + std::string(reason);
}

// kNone, and any value outside the enumerators, falls through to the closing "原因不明。".
std::string ReplacementFailureReason(ReplacementError error, const PictureSlot& slot, const Text& picturePath) {
  const std::string room = std::to_string(slot.length) + " 字节";
  switch (error) {
    case ReplacementError::kNone:
      break;
    case ReplacementError::kNoPicture:
      return "没有载入带开机画面的固件：请先把固件文件拖入窗口。";
    case ReplacementError::kWorkAreaUnusable:
      return "工作目录 " + WorkDirectory().String() + " 不能用（不存在、不属于你，或别人也能写入）。";
    // `copying` must be captured first: ReadWholeFile can fail and replace the last failure
    // reason. An empty read then shows that the picture itself was unreadable, so the read's own
    // reason is reported instead.
    case ReplacementError::kCannotCopyPicture: {
      // The picture itself, or the work directory.
      const std::string copying = ChineseFileReason(FileFailureReason().View());
      if (ReadWholeFile(picturePath).empty()) {
        return "无法读取所选图片：" + ChineseFileReason(FileFailureReason().View()) + "。";
      }
      return "无法把图片复制到工作目录 " + WorkDirectory().String() + "：" + copying + "。";
    }
    case ReplacementError::kEncoderDidNotRun:
      return "无法启动编码程序。";
    case ReplacementError::kEncoderFailed:
      return "编码程序无法读取所选图片（能读的是 JPEG、PNG、BMP 和 GIF 图片）。";
    case ReplacementError::kNoStream:
      return "图片太大，放不进开机画面的位置（" + room + "）。";
    case ReplacementError::kMalformedStream:
      return "编码程序写出的不是一幅完整的 MPEG 图片。";
    case ReplacementError::kStreamTooLong:
      return "编码后的图片超出了开机画面的位置（" + room + "）。";
    case ReplacementError::kNotEditableInPlace:
      // No surroundings are known here, so a default SlotSurroundings is passed and only the
      // general refusal sentence is built.
      return ContainerRefusalReason({});
    case ReplacementError::kCannotWrite:
      return "无法写入" + Quoted(kModifiedImageName) + "：" + ChineseFileReason(FileFailureReason().View()) + "。";
  }
  return "原因不明。";
}

std::string ContainerRefusalReason(const SlotSurroundings& around) {
  std::string reason = "开机画面在固件的一个容器（如 U-Boot 映像）或压缩的部分里，或跨过了它的边界，不能就地替换。";
  // Packed parts take precedence; the U-Boot problem text is used only when the slot lies in no
  // packed part.
  if (!around.packedParts.empty())
    return reason + "它在" + PackedPartNames(around.packedParts) + "里：" + ChineseCompressed(around.packedParts) +
           "。";
  // The U-Boot image concerned, in the command line's words.
  return around.problem.empty() ? reason : reason + "（" + around.problem + "）";
}

std::string ChecksumsLeftMessage(const std::vector<ChecksumUpdate>& updates) {
  std::string images;
  for (const ChecksumUpdate& update : updates) {
    // Images whose CRCs were rewritten need no mention; each remaining one gets its own line,
    // starting with a newline.
    if (update.updated) continue;
    images += "\n偏移 " + HexOffset(update.image.offset) + " 处的 U-Boot 映像：" + ChineseChecksums(update.image);
  }
  // When every update succeeded, or the list is empty, the caller gets an empty string and shows
  // nothing.
  if (images.empty()) return {};
  return "已写入" + Quoted(kModifiedImageName) + "，但固件中这些 U-Boot 映像的校验和在替换前就是错的，没有更新：" +
         images;
}

std::string PackedPartsLine(const std::vector<PackedPart>& parts) {
  if (parts.empty()) return {};
  return "它含有" + PackedPartNames(parts) + "：" + ChineseCompressed(parts) + "，不能就地编辑。";
}

std::string RefusedSlotReason(const PictureSlot& slot, std::string_view reasons) {
  // A slot ending in picture data may be followed by bytes a reader needs. Any other ending means
  // the slot also holds non-picture data.
  if (slot.endsWith == SlotEnd::kPictureData) {
    return "开机画面不能替换（" + std::string(reasons) + "）：读它的程序可能需要其后的字节。";
  }
  return "开机画面的位置不是一幅图片（" + std::string(reasons) + "），替换会覆盖其中的其他数据。";
}

std::string DropFailureMessage(std::string_view readFailure) {
  std::string why;
  // A directory and an empty file get whole sentences of their own instead of the generic "cannot
  // read" wording.
  if (readFailure == "is a directory") {
    why = "拖入的是文件夹，请拖入固件文件。";
  } else if (readFailure == "is empty") {
    why = "文件是空的（0 字节）。";
  } else if (readFailure.starts_with(kLargerThan)) {
    why = ChineseFileReason(readFailure) + "，不是能编辑的固件。";
  } else {
    why = "无法读取文件：" + ChineseFileReason(readFailure) + "。";
  }
  return "无法载入固件文件！\n" + why;
}

std::string SeveralFilesMessage() { return "无法载入固件文件！\n一次只能拖入一个文件。"; }

std::string PreviewFailureMessage(PreviewError error) {
  switch (error) {
    // kNone gives an empty string, meaning there is nothing to report.
    case PreviewError::kNone:
      break;
    case PreviewError::kNoPicture:
      return "文件中没有找到开机画面！\n没有 MPEG 序列头（00 00 01 B3）和其后的结束码（00 00 01 "
             "B7）；压缩过的固件无法编辑。";
    case PreviewError::kWorkAreaUnusable:
      return "无法显示开机画面！\n工作目录 " + WorkDirectory().String() + " 不能用。";
    case PreviewError::kDecoderDidNotRun:
      return "无法显示开机画面！\n无法启动解码程序。";
    case PreviewError::kDecoderGaveNoPicture:
      return "无法显示开机画面！\n解码程序解不出这幅图片。";
  }
  return {};
}

std::string NothingToSaveMessage(bool picture) {
  return picture ? "没有可保存的图片：窗口中没有显示开机画面。" : "没有可保存的文件：请先把固件文件拖入窗口。";
}

std::string ReplaceQuestion(std::string_view name) { return Quoted(name) + "已存在。\n要替换它吗？"; }

// `picture` selects only the headline; the reason line is the same for a saved picture and a saved
// firmware file.
std::string SaveFailureMessage(bool picture, std::string_view name, std::string_view writeFailure) {
  return std::string(picture ? "保存图片失败！" : "保存文件失败！") + "\n无法写入" + Quoted(name) + "：" +
         ChineseFileReason(writeFailure) + "。";
}

}  // namespace bootlume
