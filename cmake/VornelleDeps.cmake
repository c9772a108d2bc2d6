# Third-party libraries as imported targets, the same names in both builds:
#   vornelle::openmpt  vornelle::miniaudio  vornelle::lhasa  vornelle::zlib
#   vornelle::imgui (win64)  vornelle::sidplayfp / vornelle::gme (when found)
# Windows libraries come from the cache that scripts/setup fills; native ones from
# Debian's -dev packages through pkg-config.

add_library(vornelle::miniaudio INTERFACE IMPORTED)
set_target_properties(vornelle::miniaudio PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${VORNELLE_MINIAUDIO_DIR}/include")

function(_vornelle_static_lib name dir libfile)
  add_library(vornelle::${name} STATIC IMPORTED GLOBAL)
  set_target_properties(vornelle::${name} PROPERTIES
    IMPORTED_LOCATION "${dir}/lib/${libfile}"
    INTERFACE_INCLUDE_DIRECTORIES "${dir}/include")
endfunction()

# Finds an optional library by its AUTO/ON/OFF option; sets VORNELLE_HAVE_<NAME>.
macro(_vornelle_optional option name target)
  set(VORNELLE_HAVE_${name} OFF)
  if(NOT ${option} STREQUAL "OFF")
    if(TARGET vornelle::${target})
      set(VORNELLE_HAVE_${name} ON)
    elseif(${option} STREQUAL "ON")
      message(FATAL_ERROR "${option}=ON but the library was not found")
    endif()
  endif()
endmacro()

if(VORNELLE_WIN64)
  _vornelle_static_lib(openmpt "${VORNELLE_OPENMPT_DIR}" libopenmpt.a)
  _vornelle_static_lib(lhasa "${VORNELLE_LHASA_DIR}" liblhasa.a)
  set_property(TARGET vornelle::lhasa APPEND PROPERTY
    INTERFACE_INCLUDE_DIRECTORIES "${VORNELLE_LHASA_DIR}/include/liblhasa-1.0")
  _vornelle_static_lib(zlib "${VORNELLE_ZLIB_DIR}" libz.a)
  _vornelle_static_lib(imgui "${VORNELLE_IMGUI_DIR}" libimgui.a)
  set_property(TARGET vornelle::imgui PROPERTY
    INTERFACE_LINK_LIBRARIES d3d11 dxgi d3dcompiler dwmapi gdi32 imm32)
  # Windows builds of these two exist nowhere in the registries; a folder holding
  # one (include/ and lib/) can be given to build the decoder in.
  set(VORNELLE_SIDPLAYFP_WIN_DIR "" CACHE PATH "Windows libsidplayfp (include/, lib/libsidplayfp.a)")
  set(VORNELLE_GME_WIN_DIR "" CACHE PATH "Windows libgme (include/, lib/libgme.a)")
  if(VORNELLE_SIDPLAYFP_WIN_DIR AND EXISTS "${VORNELLE_SIDPLAYFP_WIN_DIR}/lib/libsidplayfp.a")
    _vornelle_static_lib(sidplayfp "${VORNELLE_SIDPLAYFP_WIN_DIR}" libsidplayfp.a)
  endif()
  if(VORNELLE_GME_WIN_DIR AND EXISTS "${VORNELLE_GME_WIN_DIR}/lib/libgme.a")
    _vornelle_static_lib(gme "${VORNELLE_GME_WIN_DIR}" libgme.a)
    set_property(TARGET vornelle::gme PROPERTY INTERFACE_LINK_LIBRARIES vornelle::zlib)
  endif()
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(OPENMPT REQUIRED IMPORTED_TARGET GLOBAL libopenmpt)
  pkg_check_modules(LHASA REQUIRED IMPORTED_TARGET GLOBAL liblhasa)
  pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET GLOBAL zlib)
  pkg_check_modules(SIDPLAYFP IMPORTED_TARGET GLOBAL libsidplayfp)
  pkg_check_modules(GME IMPORTED_TARGET GLOBAL libgme)
  add_library(vornelle::openmpt ALIAS PkgConfig::OPENMPT)
  add_library(vornelle::lhasa ALIAS PkgConfig::LHASA)
  add_library(vornelle::zlib ALIAS PkgConfig::ZLIB)
  if(SIDPLAYFP_FOUND)
    add_library(vornelle::sidplayfp ALIAS PkgConfig::SIDPLAYFP)
  endif()
  if(GME_FOUND)
    add_library(vornelle::gme ALIAS PkgConfig::GME)
  endif()
endif()

_vornelle_optional(VORNELLE_WITH_SIDPLAYFP SIDPLAYFP sidplayfp)
_vornelle_optional(VORNELLE_WITH_GME GME gme)
message(STATUS "SID decoder: ${VORNELLE_HAVE_SIDPLAYFP}; game-music decoder: ${VORNELLE_HAVE_GME}")
