// The files the host lets clients download: only those inside its export area.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace pandexd {

struct FileServito {
    int stato = 0;       // 200, or the HTTP status of the refusal (400, 403, 404)
    std::string motivo;  // Italian reason of a refusal
    int fd = -1;         // open, read-only, when stato is 200; the caller closes it
    std::uint64_t dimensione = 0;
};

// Resolves `percorso` (absolute host path) against the export area `area`: a path that,
// written out or once its links are followed, leaves the area is 403; a missing file is
// 404; anything but a regular file, a file with more than one hard link, or an area that is
// no longer a folder of its own (a link put in its place) is 403.
FileServito ApriFileServito(std::string_view percorso, const std::filesystem::path& area);

}  // namespace pandexd
