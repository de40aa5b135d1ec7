// The DOCX reader's prebuilt browser bundle, typed as far as we use it.
declare module "mammoth/mammoth.browser.js" {
  export interface MammothElement {
    type: string;
    children?: MammothElement[];
    [key: string]: unknown;
  }
  export interface ConvertOptions {
    styleMap?: string | string[];
    includeDefaultStyleMap?: boolean;
    ignoreEmptyParagraphs?: boolean;
    transformDocument?: (document: MammothElement) => MammothElement;
  }
  export interface ConvertResult {
    value: string;
    messages: { type: string; message: string }[];
  }
  const mammoth: {
    convertToHtml(
      input: { arrayBuffer: ArrayBuffer },
      options?: ConvertOptions,
    ): Promise<ConvertResult>;
  };
  export default mammoth;
}
