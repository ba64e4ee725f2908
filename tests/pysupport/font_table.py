"""The program's own 8 x 8 font, read from its generated table, for tests that check text on screen."""
import os


def read_font(source_dir):
    """The 256 glyphs (8 row bytes each) of screen/text_font.cpp; ValueError when the table is not whole."""
    glyphs = []
    with open(os.path.join(source_dir, "screen", "text_font.cpp")) as table:
        for line in table:
            line = line.strip()
            if line.startswith("0x") and "//" in line:
                glyphs.append([int(v, 16) for v in line.split("//")[0].replace(",", " ").split()])
    if len(glyphs) != 256:
        raise ValueError(f"the font table has {len(glyphs)} glyphs, not 256")
    return glyphs
