/* stb_image's decoders, built here with the same optimisation as our own code so that the
   comparison measures the decoders and not two sets of compiler flags. */
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
