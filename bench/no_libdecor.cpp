// A library of libdecor's name with nothing in it: found first (through
// LD_LIBRARY_PATH), it leaves the Wayland window without decorations on a
// compositor that draws none, so that wayland.sh can tell what libdecor
// costs.
