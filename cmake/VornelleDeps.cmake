# Third-party libraries as imported targets, the same names and versions in both builds:
#   vornelle::openmpt  vornelle::sidplayfp  vornelle::gme  vornelle::asap  vornelle::stsound
#   vornelle::imgui (win64: with the Win32 and DX11 backends; native: the core)
#   vornelle::dr_libs (headers only)  vornelle::zlib  vornelle::lhasa
# Every library is built by scripts/setup into the cache (deps.cmake says where):
# the Windows build from VORNELLE_WIN_DEPS, the native one from VORNELLE_NATIVE_DEPS.

add_library(vornelle::dr_libs INTERFACE IMPORTED)
set_target_properties(vornelle::dr_libs PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${VORNELLE_DR_LIBS_DIR}/include")

if(VORNELLE_WIN64)
  set(_deps "${VORNELLE_WIN_DEPS}")
else()
  set(_deps "${VORNELLE_NATIVE_DEPS}")
endif()

function(_vornelle_static_lib name dir libfile)
  if(NOT EXISTS "${dir}/lib/${libfile}")
    message(FATAL_ERROR "${dir}/lib/${libfile} is missing: run scripts/setup")
  endif()
  add_library(vornelle::${name} STATIC IMPORTED GLOBAL)
  set_target_properties(vornelle::${name} PROPERTIES
    IMPORTED_LOCATION "${dir}/lib/${libfile}"
    INTERFACE_INCLUDE_DIRECTORIES "${dir}/include")
endfunction()

find_package(Threads REQUIRED)

_vornelle_static_lib(openmpt "${_deps}/${VORNELLE_OPENMPT_NAME}" libopenmpt.a)
_vornelle_static_lib(residfp "${_deps}/${VORNELLE_RESIDFP_NAME}" libresidfp.a)
_vornelle_static_lib(sidplayfp "${_deps}/${VORNELLE_SIDPLAYFP_NAME}" libsidplayfp.a)
set_property(TARGET vornelle::sidplayfp PROPERTY INTERFACE_LINK_LIBRARIES vornelle::residfp Threads::Threads)
_vornelle_static_lib(gme "${_deps}/${VORNELLE_GME_NAME}" libgme.a)
_vornelle_static_lib(asap "${_deps}/${VORNELLE_ASAP_NAME}" libasap.a)
_vornelle_static_lib(stsound "${_deps}/${VORNELLE_STSOUND_NAME}" libStSound.a)
_vornelle_static_lib(imgui "${_deps}/${VORNELLE_IMGUI_NAME}" libimgui.a)
# Where the headless interface tests find the library's sources, to compile the
# core with the test-engine hooks on.
set(VORNELLE_IMGUI_SRC "${_deps}/${VORNELLE_IMGUI_NAME}/src")

if(VORNELLE_WIN64)
  set_property(TARGET vornelle::openmpt PROPERTY INTERFACE_LINK_LIBRARIES ole32 rpcrt4)
  _vornelle_static_lib(lhasa "${VORNELLE_LHASA_DIR}" liblhasa.a)
  set_property(TARGET vornelle::lhasa APPEND PROPERTY
    INTERFACE_INCLUDE_DIRECTORIES "${VORNELLE_LHASA_DIR}/include/liblhasa-1.0")
  _vornelle_static_lib(zlib "${VORNELLE_ZLIB_DIR}" libz.a)
  set_property(TARGET vornelle::imgui PROPERTY
    INTERFACE_LINK_LIBRARIES d3d11 dxgi d3dcompiler dwmapi gdi32 imm32)
else()
  set_property(TARGET vornelle::openmpt PROPERTY INTERFACE_LINK_LIBRARIES Threads::Threads m)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LHASA REQUIRED IMPORTED_TARGET GLOBAL liblhasa)
  pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET GLOBAL zlib)
  add_library(vornelle::lhasa ALIAS PkgConfig::LHASA)
  add_library(vornelle::zlib ALIAS PkgConfig::ZLIB)
endif()
set_property(TARGET vornelle::gme PROPERTY INTERFACE_LINK_LIBRARIES vornelle::zlib)
set_property(TARGET vornelle::asap PROPERTY INTERFACE_LINK_LIBRARIES m)
