#pragma once
// Opens the text and binary files of this subsystem from the content pack, else from disk.

#include <memory>
#include <string>

#include "file/input_file_stream.h"

namespace Stats
{
    // Throws File::FileNotFound when the file is in neither place, and std::runtime_error for a
    // disk path that names no regular file: opening a FIFO to find out would wait for a writer.
    std::unique_ptr<File::InputFileStream> OpenContentFile(const std::wstring& path);
}
