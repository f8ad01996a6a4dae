# What the X11 driver needs, found once for the driver, its tests and the viewer: sets
# QZ_X11_FOUND, or leaves it off with a message saying what is missing.
set(QZ_X11_FOUND OFF)
find_package(X11 QUIET)
find_package(Fontconfig QUIET)
find_package(Freetype QUIET)
if(NOT X11_FOUND OR NOT X11_Xft_FOUND OR NOT X11_Xrender_FOUND)
  set(QZ_X11_MISSING "libx11-dev and libxft-dev")
elseif(NOT Fontconfig_FOUND OR NOT FREETYPE_FOUND)
  set(QZ_X11_MISSING "libfontconfig-dev and libfreetype-dev")
else()
  set(QZ_X11_FOUND ON)
endif()
