/* The implementation of stb_image (Debian's libstb-dev header) for the
   system readers: BMP only, PNG and GIF being libpng's and giflib's. */
#define STBI_ONLY_BMP
#define STB_IMAGE_IMPLEMENTATION
#include "tools/picture/StbImage.h"
