// zefaextra: a minimal host application. It passes one parameter string to the component and
// prints the result. With "-" the string is read from standard input, so that a database
// password need not show in the process list.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include <zefaextra/zefaextra.h>

namespace {

int Uso() {
    std::fputs("uso: zefaextra \"PARAMETRI\"   oppure   zefaextra - < file-parametri\n", stderr);
    return 2;
}

std::string LeggiIngresso() {
    std::string testo((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    // The line end a shell or a file adds is not part of the string.
    if (!testo.empty() && testo.back() == '\n') testo.pop_back();
    if (!testo.empty() && testo.back() == '\r') testo.pop_back();
    return testo;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return Uso();
    const std::string parametri = std::strcmp(argv[1], "-") == 0 ? LeggiIngresso() : argv[1];

    zefaextra_reg* reg = zefaextra_crea();
    if (reg == nullptr) return 1;
    char* risultato = zefaextra_esegui(reg, parametri.c_str());
    const std::string testo = risultato != nullptr ? risultato : "error";
    zefaextra_libera_testo(risultato);
    zefaextra_distruggi(reg);

    std::cout << testo << std::endl;
    return testo == "error" ? 1 : 0;
}
