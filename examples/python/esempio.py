#!/usr/bin/env python3
"""A host application in Python: the component's C ABI through ctypes, one call with the
parameter string given as the first argument, then the result and the account of the call.
The library is found as the dynamic loader finds it (LD_LIBRARY_PATH, then the system)."""
import ctypes
import sys

ESITI = {0: "non richiesta", 1: "riuscita", 2: "fallita"}


class Movimento(ctypes.Structure):
    _fields_ = [("serie", ctypes.c_char_p), ("numero", ctypes.c_char_p), ("esercizio", ctypes.c_char_p)]


def carica():
    lib = ctypes.CDLL("libzefaextra.so.1")
    lib.zefaextra_crea.restype = ctypes.c_void_p
    lib.zefaextra_crea.argtypes = []
    # The result is kept as a bare pointer: it must go back to zefaextra_libera_testo.
    lib.zefaextra_esegui.restype = ctypes.c_void_p
    lib.zefaextra_esegui.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    lib.zefaextra_libera_testo.restype = None
    lib.zefaextra_libera_testo.argtypes = [ctypes.c_void_p]
    lib.zefaextra_distruggi.restype = None
    lib.zefaextra_distruggi.argtypes = [ctypes.c_void_p]
    lib.zefaextra_registrazioni.restype = ctypes.c_size_t
    lib.zefaextra_registrazioni.argtypes = [ctypes.c_void_p]
    lib.zefaextra_registrazione.restype = ctypes.c_int
    lib.zefaextra_registrazione.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(Movimento)]
    lib.zefaextra_esito_replica.restype = ctypes.c_int
    lib.zefaextra_esito_replica.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p)]
    return lib


def testo(valore):
    return valore.decode("utf-8") if valore is not None else ""


def main():
    if len(sys.argv) != 2:
        print('uso: esempio.py "PARAMETRI"', file=sys.stderr)
        return 2
    lib = carica()
    reg = lib.zefaextra_crea()
    if not reg:
        return 1
    try:
        risultato = lib.zefaextra_esegui(reg, sys.argv[1].encode("utf-8"))
        if not risultato:
            return 1
        print("risultato:", testo(ctypes.string_at(risultato)))
        lib.zefaextra_libera_testo(risultato)

        registrazioni = lib.zefaextra_registrazioni(reg)
        print("registrazioni:", registrazioni)
        for i in range(registrazioni):
            m = Movimento()
            if lib.zefaextra_registrazione(reg, i, ctypes.byref(m)) == 0:
                print(" ", testo(m.serie), testo(m.numero), testo(m.esercizio))
        motivo = ctypes.c_char_p()
        esito = ESITI.get(lib.zefaextra_esito_replica(reg, ctypes.byref(motivo)), "?")
        print("replica:", esito + (": " + testo(motivo.value) if motivo.value else ""), flush=True)
    finally:
        lib.zefaextra_distruggi(reg)
    return 0


if __name__ == "__main__":
    sys.exit(main())
