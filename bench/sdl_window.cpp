// The least an SDL2 program does to show a picture: open a 640 x 480 window,
// present one frame, wait for a key. What wavric's start-up is measured
// against; SDL's environment variables choose its renderer. With the
// argument "surface" the frame goes through the window's surface instead of
// a renderer, SDL's other way to show pixels.
#include <SDL.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const bool surface = argc > 1 && std::strcmp(argv[1], "surface") == 0;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "sdl_window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window =
        SDL_CreateWindow("sdl_window", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, 0);
    SDL_Renderer* renderer = window && !surface ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    SDL_Surface* pixels = window && surface ? SDL_GetWindowSurface(window) : nullptr;
    if (!renderer && !pixels) {
        std::fprintf(stderr, "sdl_window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    if (renderer) {
        SDL_SetRenderDrawColor(renderer, 0xaa, 0xaa, 0xaa, SDL_ALPHA_OPAQUE);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
    } else {
        SDL_FillRect(pixels, nullptr, SDL_MapRGB(pixels->format, 0xaa, 0xaa, 0xaa));
        SDL_UpdateWindowSurface(window);
    }

    SDL_Event event;
    while (SDL_WaitEvent(&event) && event.type != SDL_KEYDOWN && event.type != SDL_QUIT) {
    }
    if (renderer) SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
