// tinygltf's implementation, compiled once for rigkit.
// Its writer (never called) needs std::ofstream, which TINYGLTF_NO_FS leaves out.
#include <fstream>
#define TINYGLTF_IMPLEMENTATION
#include "kit/import/TinyGltf.hpp"
