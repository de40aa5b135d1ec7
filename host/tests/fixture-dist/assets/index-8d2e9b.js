// A stand-in for the interface's entry module: proves module scripts load from the asset table.
document.getElementById("status").textContent = "ready";
window.__moduleLoaded = true;
