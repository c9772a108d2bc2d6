// The single-file WAV, FLAC and MP3 decoding libraries as this project uses
// them. They come embedded in miniaudio, which prefixes every name with
// "ma_"; the names below are the ones the decoders are written against, so
// this header is the one place that knows about the embedding.
//
// Only the decoders are compiled: the device, engine, node graph, resource
// manager, generation and encoding parts stay switched off. The same switches
// must be seen by dr_libs_impl.cpp, which is why they live here.
//
// miniaudio declares the embedded libraries only inside its implementation
// section, so the build extracts those declarations into
// miniaudio_dr_api.h (see cmake/DrLibsApi.cmake); dr_libs_impl.cpp, which
// compiles the implementation, gets them from miniaudio.h itself.
#pragma once

#define MA_NO_DEVICE_IO
#define MA_NO_THREADING
#define MA_NO_ENGINE
#define MA_NO_NODE_GRAPH
#define MA_NO_RESOURCE_MANAGER
#define MA_NO_GENERATION
#define MA_NO_ENCODING
#define MA_NO_VORBIS

#include <miniaudio.h>
#if !defined(MINIAUDIO_IMPLEMENTATION)
#include <miniaudio_dr_api.h>
#endif

#include <cstdint>

using drwav = ma_dr_wav;
using drflac = ma_dr_flac;
using drflac_metadata = ma_dr_flac_metadata;
using drflac_vorbis_comment_iterator = ma_dr_flac_vorbis_comment_iterator;
using drmp3 = ma_dr_mp3;

constexpr uint32_t DRFLAC_METADATA_BLOCK_TYPE_VORBIS_COMMENT = MA_DR_FLAC_METADATA_BLOCK_TYPE_VORBIS_COMMENT;

inline constexpr auto drwav_init_file = &ma_dr_wav_init_file;
constexpr uint16_t DR_WAVE_FORMAT_PCM = MA_DR_WAVE_FORMAT_PCM;
constexpr uint16_t DR_WAVE_FORMAT_IEEE_FLOAT = MA_DR_WAVE_FORMAT_IEEE_FLOAT;
constexpr uint16_t DR_WAVE_FORMAT_ALAW = MA_DR_WAVE_FORMAT_ALAW;
constexpr uint16_t DR_WAVE_FORMAT_MULAW = MA_DR_WAVE_FORMAT_MULAW;

inline constexpr auto drwav_seek_to_pcm_frame = &ma_dr_wav_seek_to_pcm_frame;
inline constexpr auto drwav_read_pcm_frames_f32 = &ma_dr_wav_read_pcm_frames_f32;
inline constexpr auto drwav_uninit = &ma_dr_wav_uninit;

inline constexpr auto drflac_open_file = &ma_dr_flac_open_file;
inline constexpr auto drflac_open_file_with_metadata = &ma_dr_flac_open_file_with_metadata;
inline constexpr auto drflac_read_pcm_frames_f32 = &ma_dr_flac_read_pcm_frames_f32;
inline constexpr auto drflac_seek_to_pcm_frame = &ma_dr_flac_seek_to_pcm_frame;
inline constexpr auto drflac_close = &ma_dr_flac_close;
inline constexpr auto drflac_init_vorbis_comment_iterator = &ma_dr_flac_init_vorbis_comment_iterator;
inline constexpr auto drflac_next_vorbis_comment = &ma_dr_flac_next_vorbis_comment;

inline constexpr auto drmp3_init_file = &ma_dr_mp3_init_file;
inline constexpr auto drmp3_read_pcm_frames_f32 = &ma_dr_mp3_read_pcm_frames_f32;
inline constexpr auto drmp3_seek_to_pcm_frame = &ma_dr_mp3_seek_to_pcm_frame;
inline constexpr auto drmp3_uninit = &ma_dr_mp3_uninit;
