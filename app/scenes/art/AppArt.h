#pragma once

#include "engine/gfx/Image.h"

// The app's own pictures, drawn by code so that they need no asset pipeline and stay sharp at
// any size the scene asks for. Every picture is straight-alpha RGBA, its edges anti-aliased.
class AppArt {
public:
    AppArt() = delete;

    // The app's mark: a rounded square in the brand gradient holding a white shelf of three boxes.
    static engine::gfx::Image AppMark(int size);
    // A ring with a fading tail; turned by a spinner behaviour.
    static engine::gfx::Image Spinner(int size, unsigned rgba);
    // Three stars, rating + 1 of them filled: the pictures for ratings 0, 1 and 2.
    static engine::gfx::Image RatingStars(int rating, int height);
    // A soft picture frame shown behind a card's picture until the picture arrives.
    static engine::gfx::Image PicturePlaceholder(int width, int height);
    // A heart, filled or drawn as an outline: the favourite button's two pictures.
    static engine::gfx::Image Heart(int size, bool filled, unsigned rgba);
    // A small exclamation mark in a circle, for the offline banner.
    static engine::gfx::Image NoticeIcon(int size, unsigned rgba);
    // A magnifying glass (search) and an arrow onto a tray (downloads).
    static engine::gfx::Image SearchIcon(int size, unsigned rgba);
    static engine::gfx::Image DownloadsIcon(int size, unsigned rgba);
};
