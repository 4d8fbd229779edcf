/* The implementation of stb_image (Debian's libstb-dev header) for the stb
   readers: BMP, PNG and GIF (JPEG is the JPEG codec's business). */
#define STBI_ONLY_BMP
#define STBI_ONLY_PNG
#define STBI_ONLY_GIF
#define STB_IMAGE_IMPLEMENTATION
#include "tools/picture/StbImage.h"
