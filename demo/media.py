# SPDX-License-Identifier: MIT
"""The demo portal's broadcast: one looped test card, encoded once with ffmpeg and cached, served as
a live HLS playlist whose media sequence slides forward with the wall clock."""
import fcntl
import hashlib
import os
import shutil
import subprocess
import tempfile
import threading
import time

SEGMENT_SECONDS = 2
LOOP_SEGMENTS = 10  # a 20 s loop
WINDOW_SEGMENTS = 8  # segments a live playlist lists: room for a slow start
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

# H.264 main profile and AAC-LC, 720p at 25 fps, a key frame at every segment start. The picture's
# clock is the loop's own running time; the channel pages lay the channel code and the wall clock
# over it. The sound is a 440 Hz tone with an 880 Hz pip every second.
_FPS = 25
_VIDEO = (f"testsrc2=size=1280x720:rate={_FPS},"
          f"drawtext=fontfile={FONT}:text='%{{pts\\:hms}}':x=(w-tw)/2:y=h-th-48:fontsize=64:"
          "fontcolor=white:box=1:boxcolor=black@0.6:boxborderw=14")
_AUDIO = "sine=frequency=440:beep_factor=2:sample_rate=48000"
FFMPEG_ARGS = [
    "-f", "lavfi", "-i", _VIDEO, "-f", "lavfi", "-i", _AUDIO, "-t", str(SEGMENT_SECONDS * LOOP_SEGMENTS),
    "-map", "0:v", "-map", "1:a",
    "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "main", "-pix_fmt", "yuv420p",
    "-g", str(_FPS * SEGMENT_SECONDS), "-keyint_min", str(_FPS * SEGMENT_SECONDS), "-sc_threshold", "0",
    "-b:v", "2500k", "-maxrate", "3000k", "-bufsize", "3000k",
    "-c:a", "aac", "-b:a", "128k", "-ac", "2", "-af", "volume=0.3",
    "-f", "hls", "-hls_time", str(SEGMENT_SECONDS), "-hls_playlist_type", "vod",
    "-hls_segment_filename", "seg%03d.ts", "loop.m3u8",
]


def default_media_dir():
    """The build folder that ./run.sh and ./test.sh use, beside this demo."""
    return os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build", "demo-media")


class Broadcast:
    """The looped segments in a cache folder named after the encoding settings, so that a change of
    settings encodes afresh and a repeat start reuses what is there."""

    def __init__(self, media_dir, now=None):
        key = hashlib.sha256("\0".join(FFMPEG_ARGS).encode("utf-8")).hexdigest()[:12]
        self.directory = os.path.join(os.path.abspath(media_dir), f"loop-{key}")
        # The broadcast began a whole loop before the portal started, so that its first playlist is
        # full. Counting its segments and discontinuities from there keeps the numbers small, as a real
        # channel's are: hls.js walks an array indexed by the discontinuity count, which took the
        # player's page seconds of CPU per playlist while the count started at the epoch.
        loop = SEGMENT_SECONDS * LOOP_SEGMENTS
        self.origin = (int(time.time() if now is None else now) // loop - 1) * loop
        self.ready = threading.Event()
        self.error = None

    def segment_path(self, index):
        return os.path.join(self.directory, f"seg{index:03d}.ts")

    def is_cached(self):
        return all(os.path.isfile(self.segment_path(i)) for i in range(LOOP_SEGMENTS))

    def prepare(self):
        """Encodes the loop unless cached; several portals starting at once encode it only once."""
        try:
            os.makedirs(os.path.dirname(self.directory), exist_ok=True)
            with open(self.directory + ".lock", "w") as lock:
                fcntl.flock(lock, fcntl.LOCK_EX)
                if not self.is_cached():
                    self._encode()
        except (OSError, subprocess.CalledProcessError) as error:
            self.error = f"the test card could not be made: {error}"
        self.ready.set()

    def prepare_in_background(self):
        threading.Thread(target=self.prepare, daemon=True).start()

    def _encode(self):
        ffmpeg = shutil.which("ffmpeg")
        if ffmpeg is None:
            raise OSError("ffmpeg is not installed")
        work = tempfile.mkdtemp(prefix="encoding-", dir=os.path.dirname(self.directory))
        try:
            subprocess.run([ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y", *FFMPEG_ARGS],
                           cwd=work, check=True, stdin=subprocess.DEVNULL)
            os.rename(work, self.directory)
        finally:
            shutil.rmtree(work, ignore_errors=True)

    @staticmethod
    def live_playlist(segment_url, now=None, origin=0):
        """A live playlist: the newest WINDOW_SEGMENTS segments of a broadcast that began at origin
        (a multiple of the loop's length, in seconds since the epoch), looping over the encoded set.
        A wrap restarts the timestamps, hence a discontinuity there (and the running count of them,
        for a player that joins later)."""
        now = time.time() if now is None else now
        newest = int((now - origin) // SEGMENT_SECONDS)
        first = newest - WINDOW_SEGMENTS + 1
        lines = ["#EXTM3U", "#EXT-X-VERSION:3", f"#EXT-X-TARGETDURATION:{SEGMENT_SECONDS}",
                 f"#EXT-X-MEDIA-SEQUENCE:{first}", f"#EXT-X-DISCONTINUITY-SEQUENCE:{first // LOOP_SEGMENTS}"]
        for sequence in range(first, newest + 1):
            if sequence != first and sequence % LOOP_SEGMENTS == 0:
                lines.append("#EXT-X-DISCONTINUITY")
            lines += [f"#EXTINF:{SEGMENT_SECONDS:.3f},", segment_url(sequence)]
        return "\n".join(lines) + "\n"
