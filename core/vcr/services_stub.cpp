// Stand-ins of movie, savestate and cheat services not built yet: none remain. The seek and warp
// modify operations are in vcr_seek.cpp and vcr_warp.cpp.
