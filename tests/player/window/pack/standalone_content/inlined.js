document.title = "inlined";
