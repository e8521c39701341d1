set(KESTRIO_ENGINE_SOURCES
  engine/auto_exposure.cpp
  engine/bayer.cpp
  engine/context.cpp
  engine/dark_field.cpp
  engine/histogram.cpp
  engine/one_push.cpp
  engine/operations.cpp
  engine/output.cpp
  engine/process.cpp
  engine/raw_conversion.cpp
  engine/resize.cpp
  engine/sharpness.cpp
  engine/simd.cpp
  engine/simd_avx2.cpp
  engine/simd_avx512.cpp
  engine/simd_choice.cpp
  engine/tone.cpp
  engine/vignetting.cpp
  engine/white_balance.cpp
  engine/yuv_tables.cpp)
list(APPEND KESTRIO_SOURCES ${KESTRIO_ENGINE_SOURCES})
# The engine's bytes are the same from every build: no multiply-add contraction (a build with
# -mfma or -march=x86-64-v3 would round its floating point differently), never fast-math.
set_property(SOURCE ${KESTRIO_ENGINE_SOURCES} APPEND PROPERTY COMPILE_OPTIONS -ffp-contract=off)
# The vector kernels are plain loops vectorised by GCC at each level's width: loops of any length,
# with their remainders, at every optimisation level that vectorises (the hand-written kernels
# take those loops for the ends of short rows).
set_property(SOURCE engine/simd.cpp engine/simd_avx2.cpp engine/simd_avx512.cpp APPEND PROPERTY COMPILE_OPTIONS
  $<$<CXX_COMPILER_ID:GNU>:-ftree-vectorize> $<$<CXX_COMPILER_ID:GNU>:-fvect-cost-model=dynamic>)
