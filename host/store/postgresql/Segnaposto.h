// The `?` and `?N` placeholders of the store's SQL text, as PostgreSQL's `$N`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pandexd {

struct TestoPostgresql {
    std::string sql;
    int parametri = 0;  // the highest parameter number the text uses
    // Per parameter from 1 (index 0 = $1): whether the text names it. One it skips (?1, ?3)
    // still takes its bound value; the server is told its type, which it cannot infer.
    std::vector<bool> usati;
};

// `?N` becomes `$N`; a bare `?` takes the number after the highest one given so far (as in
// SQLite). Quoted text ('...', "..."), comments and dollar-quoted bodies are left alone.
TestoPostgresql RiscriviSegnaposto(std::string_view sql);

}  // namespace pandexd
