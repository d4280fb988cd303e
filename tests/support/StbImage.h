#pragma once
// stb_image as the independent reference decoder of the image tests, with its implementation: compiled
// once into the test support library (StbImage.cpp), so test files include <stb_image.h> only; a
// benchmark program includes this in one of its files.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#include "stb_image.h"
#pragma GCC diagnostic pop
