#!/usr/bin/env bash
# Makes the README's picture from a real run: intro_silent at 80 x 25 and 20 frames per
# second with its clock frozen by libfaketime (so the random parts of the scene, seeded
# from the clock, come out the same on every run); three seconds of its frames, from the
# time both text lines are on the screen, rendered into docs/intro.gif at the same rate.
# Then prints one of them as text for the README.
# Then the song's picture, docs/music.png: a piano roll of vantro.xm as libmikmod plays
# it (the notes each channel strikes, read from the player during an offline render by
# music_report) over the level of that render (module_render), as the intro mixes it.
# Debian's own python3 is the one that python3-pil serves.
# Usage, from anywhere in the tree: docs/make-pictures.sh
set -euo pipefail
cd "$(dirname "$0")/.."

first_frame=240   # 12 s in: the bottom text line starts at frame 126
frames=60         # 3 s at 20 frames per second
text_frame=276    # the frame printed as text
width=80
height=25

wanted=(faketime python3-pil fonts-dejavu-core libebur128-dev libfftw3-dev)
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
cmake --build --preset release --target intro_silent music_report module_render modules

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

length_ms=$(build/release/bin/module_render build/release/bin/vantro.xm "$work/song.wav")
build/release/bin/music_report --notes "$work/notes" build/release/bin/vantro.xm > /dev/null
/usr/bin/python3 - "$work/notes" "$work/song.wav" docs/music.png "$length_ms" <<'PYTHON'
import array, math, sys, wave
from PIL import Image, ImageDraw, ImageFont

notes_path, wav_path, png = sys.argv[1:4]
length = int(sys.argv[4]) / 1000
# seconds, channel, note (-1: key off), instrument, sample loops (1) or plays once (0)
events = [tuple(float(v) if i == 0 else int(v) for i, v in enumerate(line.split()))
          for line in open(notes_path)]
pitched = [e[2] for e in events if e[2] >= 0]
low, high = min(pitched) - 1, max(pitched) + 1
width, key_h, left, right, top, strip_h = 900, 3, 34, 6, 16, 36
plot_w = width - left - right
roll_h = (high - low + 1) * key_h
height = top + roll_h + 8 + strip_h + 16
colours = [(240, 160, 60), (90, 200, 230), (150, 150, 150), (200, 120, 230), (120, 220, 120), (230, 90, 90)]
image = Image.new("P", (width, height), 0)
palette = [16, 16, 20, 60, 60, 70, 200, 200, 200, 110, 110, 120] + [v for c in colours for v in c]
image.putpalette(palette + [0, 0, 0] * (256 - len(palette) // 3))
draw = ImageDraw.Draw(image)
font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 10)
def x_of(t): return left + t / length * plot_w
def y_of(n): return top + (high - n) * key_h
for n in range(low, high + 1):
    if n % 12 == 0:
        draw.line([(left, y_of(n) + key_h - 1), (width - right, y_of(n) + key_h - 1)], fill=1)
        draw.text((2, y_of(n) - 4), f"C{n // 12}", font=font, fill=2)
for s in range(0, int(length) + 1, 30):
    draw.line([(x_of(s), top), (x_of(s), top + roll_h)], fill=1)
    draw.text((x_of(s) - 6, height - 13), f"{s // 60}:{s % 60:02d}", font=font, fill=2)
channels = 1 + max(e[1] for e in events)
for ch in range(channels):
    draw.text((left + ch * 40, 2), f"ch {ch + 1}", font=font, fill=4 + ch % len(colours))
# A looped note lasts until the next event on its channel; a one-shot (a drum) is a tick.
for i, (t, ch, note, ins, loops) in enumerate(events):
    if note < 0:
        continue
    end = next((e[0] for e in events[i + 1:] if e[1] == ch), length) if loops else t + 0.1
    draw.rectangle([x_of(t), y_of(note), max(x_of(t), x_of(end) - 1), y_of(note) + key_h - 2],
                   fill=4 + ch % len(colours))
# The render's level under it: RMS per column, -36 to 0 dBFS.
w = wave.open(wav_path)
frames = array.array("h", w.readframes(int(length * w.getframerate())))
per = max(1, len(frames) // 2 // plot_w)
base = top + roll_h + 8 + strip_h
for col in range(plot_w):
    chunk = frames[col * per * 2:(col + 1) * per * 2]
    if not chunk:
        break
    rms = math.sqrt(sum(x * x for x in chunk) / len(chunk)) / 32768
    db = max(-36.0, 20 * math.log10(rms)) if rms > 0 else -36.0
    draw.line([(left + col, base), (left + col, base - (db + 36) / 36 * strip_h)], fill=3)
draw.text((2, base - strip_h), "level", font=font, fill=2)
image.save(png, optimize=True)
print(f"{png}: {length:.1f} s, {len(pitched)} notes on {channels} channels")
PYTHON
ls -l docs/music.png
