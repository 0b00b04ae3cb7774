#pragma once
// The built page (every file of face/dist), compiled into the program and
// named by its path inside that folder.

#include "support/embedded_file.hpp"

namespace velaro::embedded {

extern const EmbeddedFile face_page[];
extern const std::size_t face_page_count;

inline std::span<const EmbeddedFile> face_page_files() { return {face_page, face_page_count}; }

}  // namespace velaro::embedded
