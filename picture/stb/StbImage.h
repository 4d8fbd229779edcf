// stb_image as this project builds it: pictures from memory only, at most
// 65535 pixels a side. Its implementation is compiled once, in StbImage.c.
#pragma once

#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 65535
#include <stb_image.h>
