# Optional peer for bench_poly: cairo's image-surface fills.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND AND TARGET bench_poly)
  pkg_check_modules(QZ_POLY_CAIRO QUIET IMPORTED_TARGET cairo)
  if(QZ_POLY_CAIRO_FOUND)
    target_compile_definitions(bench_poly PRIVATE QZ_BENCH_HAVE_CAIRO=1)
    target_link_libraries(bench_poly PRIVATE PkgConfig::QZ_POLY_CAIRO)
  endif()
endif()
