#!/usr/bin/env bash
# Makes the README's picture from a real run: intro_silent at 80 x 25 and 20 frames per
# second with its clock frozen by libfaketime (so the random parts of the scene, seeded
# from the clock, come out the same on every run); three seconds of its frames, from the
# time both text lines are on the screen, rendered into docs/intro.gif at the same rate.
# Then prints one of them as text for the README.
# Debian's own python3 is the one that python3-pil serves.
# Usage, from anywhere in the tree: docs/make-pictures.sh
set -euo pipefail
cd "$(dirname "$0")/.."

first_frame=240   # 12 s in: the bottom text line starts at frame 126
frames=60         # 3 s at 20 frames per second
text_frame=276    # the frame printed as text
width=80
height=25

wanted=(faketime python3-pil fonts-dejavu-core)
missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

tools/install-deps.sh build
cmake --preset release > /dev/null
cmake --build --preset release --target intro_silent

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Answers: [1] 80x25, [2] 20 fps. The run ends by SIGINT once enough frames are out.
printf '1\n2\n' > "$work/answers"
timeout --signal=INT 17 env LD_PRELOAD="/usr/lib/$(gcc -print-multiarch)/faketime/libfaketime.so.1" \
  TZ=UTC FAKETIME="2026-01-01 00:00:00" FAKETIME_DONT_FAKE_MONOTONIC=1 \
  build/release/bin/intro_silent < "$work/answers" > "$work/out" || true

/usr/bin/python3 - "$work/out" docs/intro.gif "$first_frame" "$frames" "$text_frame" "$width" "$height" <<'PYTHON'
import sys
from PIL import Image, ImageDraw, ImageFont

out, gif = sys.argv[1:3]
first, count, text_frame, width, height = map(int, sys.argv[3:])
data = open(out, "rb").read()
# The frames follow the dialogue's last prompt. Each is one newline and width - 1
# characters per row (the last column is not printed): width x height bytes.
start = data.rindex(b"?") + 1
size = width * height
available = (len(data) - start) // size
if available < first + count or available <= text_frame:
    sys.exit(f"only {available} frames in the run, {max(first + count, text_frame + 1)} wanted")

def rows(index):
    frame = data[start + index * size:start + (index + 1) * size].decode("ascii")
    return [frame[r * width + 1:(r + 1) * width] for r in range(height)]

font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 12)
cell_w, cell_h = round(font.getlength("M")), 14
images = []
for index in range(first, first + count):
    image = Image.new("P", (width * cell_w + 8, height * cell_h + 8), 0)
    image.putpalette([0, 0, 0, 200, 200, 200] + [0, 0, 0] * 254)
    draw = ImageDraw.Draw(image)
    for r, line in enumerate(rows(index)):
        draw.text((4, 4 + r * cell_h), line, font=font, fill=1)
    images.append(image)
images[0].save(gif, save_all=True, append_images=images[1:], duration=50, loop=0, optimize=True)
print(f"{gif}: frames {first} to {first + count - 1} of {width} x {height}")
print(f"frame {text_frame} as text:")
for line in rows(text_frame):
    print(line.rstrip())
PYTHON
ls -l docs/intro.gif
