# The fuzz build: every target of the tree gets libFuzzer's coverage instrumentation, so that
# the fuzzers see the paths taken inside the libraries they call, and runs under
# AddressSanitizer and UndefinedBehaviorSanitizer, any undefined behaviour ending the run.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ZEFA_FUZZ richiede clang (libFuzzer): configurare con -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 (o usare fuzz/esegui.sh)")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
  -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=address,undefined)
