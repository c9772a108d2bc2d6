// Arbitrary bytes as the system font. Whatever the check lets through, the
// GUI library's loader (compiled here with the fuzzer's instrumentation) must
// load and rasterise without reading outside the data or stopping.
#include "FontFile.h"

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!IsLoadableTrueTypeFont(data, size)) return 0;

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(320, 200);
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    void* copy = IM_ALLOC(size);  // the atlas frees it
    std::memcpy(copy, data, size);
    ImFontConfig cfg;
    cfg.Flags |= ImFontFlags_NoLoadError;
    ImFont* font = io.Fonts->AddFontFromMemoryTTF(copy, static_cast<int>(size), 17.0f, &cfg);
    if (font) {
        ImGui::NewFrame();
        ImGui::PushFont(font, 17.0f);
        // Latin, Polish, Cyrillic, a note, a dash, CJK and the replacement mark.
        ImGui::TextUnformatted(
            "Aa0 \xC5\x81\xC4\x85 \xD0\x9C\xD1\x8F \xE2\x99\xAA \xE2\x80\x94 \xE6\x97\xA5 \xEF\xBF\xBD");
        ImGui::PopFont();
        ImGui::EndFrame();
        ImGui::Render();
    }
    ImGui::DestroyContext();
    return 0;
}
