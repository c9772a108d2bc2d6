# miniaudio 0.11.24 declares its embedded dr_wav, dr_flac and dr_mp3 only inside its
# implementation section. vornelle_dr_libs_api(<out dir>) copies those three
# declaration blocks out of the cached miniaudio.h into <out dir>/miniaudio_dr_api.h,
# so that units other than dr_libs_impl.cpp can call the libraries. The header is
# derived at configure time and lives only in the build tree.
function(vornelle_dr_libs_api out_dir)
  set(src "${VORNELLE_MINIAUDIO_DIR}/include/miniaudio.h")
  set(out "${out_dir}/miniaudio_dr_api.h")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${src}")
  file(READ "${src}" text)
  set(api "// Generated from ${src}: the embedded dr_wav, dr_flac and dr_mp3 declarations.\n")
  foreach(lib wav flac mp3)
    set(begin_mark "/* dr_${lib}_h begin */")
    set(end_mark "/* dr_${lib}_h end */")
    string(FIND "${text}" "${begin_mark}" begin)
    string(FIND "${text}" "${end_mark}" end)
    if(begin EQUAL -1 OR end EQUAL -1 OR end LESS begin)
      message(FATAL_ERROR "${src}: no dr_${lib} declaration block")
    endif()
    string(LENGTH "${end_mark}" end_len)
    math(EXPR len "${end} + ${end_len} - ${begin}")
    string(SUBSTRING "${text}" ${begin} ${len} block)
    string(APPEND api "${block}\n")
  endforeach()
  file(CONFIGURE OUTPUT "${out}" CONTENT "${api}" @ONLY)
endfunction()
