// The one copy of stb_image that every test program links.
#include "support/StbImage.h"
