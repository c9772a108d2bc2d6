// A bare main window for the host until the real one is merged.
#include <windows.h>

#include "App.h"
#include "imgui.h"

void DrawUI(App& app, HWND) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::Begin("Main", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    ImGui::TextColored(ImVec4(1.0f, 158 / 255.0f, 66 / 255.0f, 1.0f), "Vornelle");
    if (!app.statusMessage.empty()) ImGui::TextColored(ImVec4(1.0f, 110 / 255.0f, 90 / 255.0f, 1.0f), "%s", app.statusMessage.c_str());
    ImGui::End();
}
