// Engraves a MusicXML (or MEI, ABC, Humdrum) file to SVG with the verovio
// npm package: page one of A4, in the music font named.
// usage: node verovio-page.js INPUT FONT OUT.svg [encoded]   (prints the page count)
// With "encoded" the systems break where the source says, not to fill lines.
// NODE_PATH names the folder holding node_modules/verovio.
const fs = require("fs");
const verovio = require("verovio");
const [input, font, out, breaks] = process.argv.slice(2);
verovio.module.onRuntimeInitialized = () => {
  const tk = new verovio.toolkit();
  tk.setOptions({
    font,
    pageWidth: 2100,
    pageHeight: 2970,
    pageMarginLeft: 100,
    pageMarginRight: 100,
    pageMarginTop: 100,
    pageMarginBottom: 100,
    scale: 100,
    breaks: breaks === "encoded" ? "encoded" : "auto",
    footer: "none",
    header: "auto",
  });
  if (!tk.loadData(fs.readFileSync(input, "utf8"))) {
    console.error(`${input}: not loaded`);
    process.exit(1);
  }
  fs.writeFileSync(out, tk.renderToSVG(1));
  console.log(tk.getPageCount());
};
