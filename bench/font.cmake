# Optional peer for bench_font: FreeType advances with HarfBuzz kerning (libharfbuzz-dev,
# libfreetype-dev; the font file comes from fonts-urw-base35 at run time).
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND AND TARGET bench_font)
  pkg_check_modules(QZ_BENCH_HB QUIET IMPORTED_TARGET harfbuzz freetype2)
  if(QZ_BENCH_HB_FOUND)
    target_compile_definitions(bench_font PRIVATE QZ_BENCH_HARFBUZZ=1)
    target_link_libraries(bench_font PRIVATE PkgConfig::QZ_BENCH_HB)
  endif()
endif()
