// tinygltf as rigkit uses it: no image decoding or writing, no file access of
// its own (GltfLoad hands it the JSON alone, buffers and images read before).
// Every file that includes tinygltf includes it through here, so that its
// declarations are the same everywhere.
#pragma once

#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_FS
#include <tiny_gltf.h>
